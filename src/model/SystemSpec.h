#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Tier by installed memory; the raw values are stored in settings.
enum class PerformanceTier { low, standard, high, extreme };

QString rawValue(PerformanceTier tier);

// What the machine is: probed once on first use of shared(), read-only afterwards.
// On Linux the values come from /proc, sysconf, sysfs and DMI; what cannot be read takes
// its fallback text, and no name is ever made up.
class SystemSpec {
public:
    // The values a probe found; also lets tests build a SystemSpec from fixtures.
    struct Probe {
        quint64 physicalMemoryBytes = 0;
        int coreCount = 1;
        bool isAppleSilicon = false;
        std::optional<QString> cpuBrand;
        std::optional<QString> modelIdentifier;
        std::optional<QString> gpuName;
        QString osVersion;
    };

    static const SystemSpec& shared();
    explicit SystemSpec(const Probe& probe);

    int ramGB = 0;
    quint64 physicalMemoryBytes = 0;
    int coreCount = 1;
    // True on a 64-bit Arm build.
    bool isAppleSilicon = false;
    QString cpuBrand;
    QString macModel;
    QString macModelMarketing;
    QString gpuName;
    QString osVersion;
    PerformanceTier autoTier = PerformanceTier::low;

    QString debugSummary() const;

    static PerformanceTier tierForMemory(quint64 physicalMemoryBytes);
    // The marketing name of a model identifier from the fixed table; the identifier unchanged
    // when the table does not know it (always so for PC and board names).
    static QString marketingNameFromModel(const QString& model);
    // Known marketing name, or nothing.
    static std::optional<QString> knownMarketingName(const QString& model);

    // ---- live probes (each reads the system on every call) ----
    static Probe probeSystem();
    // Installed memory: online hot-plug memory blocks when sysfs lists them (closest to the
    // installed size), else MemTotal, else sysconf pages.
    static quint64 probePhysicalMemory();
    static int probeCoreCount();
    static std::optional<QString> probeCpuBrand();
    static std::optional<QString> probeModelIdentifier();
    static std::optional<QString> probeGpuName();
    static QString probeOsVersion();
    // Performance and efficiency core counts of a hybrid processor; nothing on other machines.
    static std::optional<std::pair<int, int>> probeHybridCoreCounts();

    // ---- parsers of system text (take the text so that fixtures can test them) ----
    // MemTotal of /proc/meminfo in bytes.
    static std::optional<quint64> parseMemTotalBytes(const QString& meminfo);
    // "model name" (x86), else "Hardware" or "Model" (Arm) of /proc/cpuinfo.
    static std::optional<QString> parseCpuBrand(const QString& cpuinfo);
    // Number of CPUs in a kernel CPU list such as "0-7,16,18-19"; nothing when malformed.
    static std::optional<int> parseCpuListCount(const QString& list);
    // Device name for a PCI vendor/device id pair from pci.ids text.
    static std::optional<QString> lookupPciName(const QString& pciIds, quint16 vendor, quint16 device);

    // ---- slow disk ----
    // The file-system queries behind isSlowDisk; tests replace them.
    struct DiskProbe {
        // false for a network file system; nothing when it cannot be told.
        std::function<std::optional<bool>(const QString& path)> isLocal;
        // Total size of the file system holding the path; nothing when unreadable.
        std::function<std::optional<quint64>(const QString& path)> fileSystemSize;
        static DiskProbe live();
    };
    static bool isSlowDisk(const QString& path);
    static bool isSlowDisk(const QString& path, const DiskProbe& probe);
    // Splits a path under a mount root (/media/<user>/<name>, /run/media/<user>/<name>,
    // /mnt/<name>, /media/<name>) into the volume's mount path and name; nothing otherwise.
    struct VolumeRef {
        QString mountPath;
        QString name;
    };
    static std::optional<VolumeRef> volumeOf(const QString& path, const QString& userName);
};
