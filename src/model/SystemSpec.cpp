#include "model/SystemSpec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr quint64 kBytesPerGiB = quint64(1) << 30;

QString readSmallFile(const QString& path, qint64 maxBytes = 1 << 20) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // sysfs and procfs report size 0, so read until the end rather than by size.
    return QString::fromUtf8(f.read(maxBytes));
}

// sysfs/DMI values end with a newline, device-tree strings with a NUL.
std::optional<QString> readValue(const QString& path) {
    QString text = readSmallFile(path, 4096);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Tables below are never destroyed: the log writer may still read them while the process exits.
const QHash<QString, QString>& marketingTable() {
    static const auto* table = new QHash<QString, QString>{
        {QStringLiteral("MacBookPro18,1"), QStringLiteral("MacBook Pro 16-inch (M1 Pro/Max, 2021)")},
        {QStringLiteral("MacBookPro18,2"), QStringLiteral("MacBook Pro 16-inch (M1 Pro/Max, 2021)")},
        {QStringLiteral("MacBookPro18,3"), QStringLiteral("MacBook Pro 14-inch (M1 Pro/Max, 2021)")},
        {QStringLiteral("MacBookPro18,4"), QStringLiteral("MacBook Pro 14-inch (M1 Pro/Max, 2021)")},
        {QStringLiteral("Mac14,5"), QStringLiteral("MacBook Pro 14-inch (M2 Pro/Max, 2023)")},
        {QStringLiteral("Mac14,6"), QStringLiteral("MacBook Pro 16-inch (M2 Pro/Max, 2023)")},
        {QStringLiteral("Mac14,7"), QStringLiteral("MacBook Pro 13-inch (M2, 2022)")},
        {QStringLiteral("Mac14,9"), QStringLiteral("MacBook Pro 14-inch (M2 Pro/Max, 2023)")},
        {QStringLiteral("Mac14,10"), QStringLiteral("MacBook Pro 16-inch (M2 Pro/Max, 2023)")},
        {QStringLiteral("Mac15,3"), QStringLiteral("MacBook Pro 14-inch (M3, 2023)")},
        {QStringLiteral("Mac15,6"), QStringLiteral("MacBook Pro 14-inch (M3 Pro/Max, 2023)")},
        {QStringLiteral("Mac15,7"), QStringLiteral("MacBook Pro 16-inch (M3 Pro/Max, 2023)")},
        {QStringLiteral("Mac15,8"), QStringLiteral("MacBook Pro 14-inch (M3 Max, 2023)")},
        {QStringLiteral("Mac15,9"), QStringLiteral("MacBook Pro 16-inch (M3 Max, 2023)")},
        {QStringLiteral("Mac15,10"), QStringLiteral("MacBook Pro 14-inch (M3 Max, 2023)")},
        {QStringLiteral("Mac15,11"), QStringLiteral("MacBook Pro 16-inch (M3 Max, 2023)")},
        {QStringLiteral("Mac16,1"), QStringLiteral("MacBook Pro 14-inch (M4, 2024)")},
        {QStringLiteral("Mac16,6"), QStringLiteral("MacBook Pro 14-inch (M4 Pro/Max, 2024)")},
        {QStringLiteral("Mac16,8"), QStringLiteral("MacBook Pro 16-inch (M4 Pro/Max, 2024)")},
        {QStringLiteral("Mac14,2"), QStringLiteral("MacBook Air 13-inch (M2, 2022)")},
        {QStringLiteral("Mac14,15"), QStringLiteral("MacBook Air 15-inch (M2, 2023)")},
        {QStringLiteral("Mac15,12"), QStringLiteral("MacBook Air 13-inch (M3, 2024)")},
        {QStringLiteral("Mac15,13"), QStringLiteral("MacBook Air 15-inch (M3, 2024)")},
        {QStringLiteral("Mac14,3"), QStringLiteral("Mac mini (M2, 2023)")},
        {QStringLiteral("Mac14,12"), QStringLiteral("Mac mini (M2 Pro, 2023)")},
        {QStringLiteral("Mac15,4"), QStringLiteral("Mac mini (M4, 2024)")},
        {QStringLiteral("Mac15,5"), QStringLiteral("Mac mini (M4 Pro, 2024)")},
        {QStringLiteral("Mac13,1"), QStringLiteral("Mac Studio (M1 Max, 2022)")},
        {QStringLiteral("Mac13,2"), QStringLiteral("Mac Studio (M1 Ultra, 2022)")},
        {QStringLiteral("Mac14,13"), QStringLiteral("Mac Studio (M2 Max, 2023)")},
        {QStringLiteral("Mac14,14"), QStringLiteral("Mac Studio (M2 Ultra, 2023)")},
        {QStringLiteral("Mac15,14"), QStringLiteral("Mac Studio (M4 Max, 2025)")},
        {QStringLiteral("iMac21,1"), QStringLiteral("iMac 24-inch (M1, 2021)")},
        {QStringLiteral("iMac21,2"), QStringLiteral("iMac 24-inch (M1, 2021)")},
    };
    return *table;
}

// The value after "key<spaces>:" on the first line that carries the key.
std::optional<QString> cpuinfoField(const QString& cpuinfo, QLatin1String key) {
    const auto lines = QStringView(cpuinfo).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        if (line.left(colon).trimmed() != key)
            continue;
        const QString value = line.mid(colon + 1).trimmed().toString();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Mount point and file-system type of the mount that holds `path` (longest matching mount point).
struct MountEntry {
    QString mountPoint;
    QString fsType;
};

QString unescapeMountField(const QString& field) {
    // mountinfo escapes space, tab, newline and backslash as \ooo.
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::optional<MountEntry> mountFor(const QString& path) {
    const QString mountinfo = readSmallFile(QStringLiteral("/proc/self/mountinfo"), 4 << 20);
    if (mountinfo.isEmpty())
        return std::nullopt;
    std::optional<MountEntry> best;
    for (const QString& line : mountinfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype sep = line.indexOf(QLatin1String(" - "));
        if (sep < 0)
            continue;
        const QStringList head = line.left(sep).split(QLatin1Char(' '));
        const QStringList tail = line.mid(sep + 3).split(QLatin1Char(' '));
        if (head.size() < 5 || tail.isEmpty())
            continue;
        const QString mountPoint = unescapeMountField(head[4]);
        const bool contains = mountPoint == QLatin1String("/") || path == mountPoint ||
                              path.startsWith(mountPoint + QLatin1Char('/'));
        if (!contains)
            continue;
        // Later lines over the same point shadow earlier ones, hence >=.
        if (!best || mountPoint.size() >= best->mountPoint.size())
            best = MountEntry{mountPoint, tail[0]};
    }
    return best;
}

bool isNetworkFsType(const QString& type) {
    static const auto* kinds = new QStringList{
        QStringLiteral("nfs"),  QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("afs"),
        QStringLiteral("ceph"), QStringLiteral("9p"),    QStringLiteral("ncpfs"),
        QStringLiteral("coda"), QStringLiteral("davfs"), QStringLiteral("glusterfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.glusterfs"),
    };
    return kinds->contains(type);
}

bool isNetworkFsMagic(unsigned long magic) {
    switch (magic) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x5346414FUL:  // AFS
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x564CUL:      // NCP
    case 0x73757245UL:  // Coda
        return true;
    default:
        return false;
    }
}

QString currentUserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString canonicalOrSelf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

QString rawValue(PerformanceTier tier) {
    switch (tier) {
    case PerformanceTier::low: return QStringLiteral("low");
    case PerformanceTier::standard: return QStringLiteral("standard");
    case PerformanceTier::high: return QStringLiteral("high");
    case PerformanceTier::extreme: return QStringLiteral("extreme");
    }
    return QStringLiteral("low");
}

// ---- SystemSpec --------------------------------------------------------------------------

const SystemSpec& SystemSpec::shared() {
    static const SystemSpec instance(probeSystem());
    return instance;
}

SystemSpec::SystemSpec(const Probe& probe) {
    physicalMemoryBytes = probe.physicalMemoryBytes;
    ramGB = int(physicalMemoryBytes / kBytesPerGiB);
    coreCount = std::max(1, probe.coreCount);
    osVersion = probe.osVersion;
    cpuBrand = probe.cpuBrand.value_or(QStringLiteral("Unknown CPU"));
    macModel = probe.modelIdentifier.value_or(QStringLiteral("Unknown Model"));
    macModelMarketing = marketingNameFromModel(macModel);
    isAppleSilicon = probe.isAppleSilicon;
    gpuName = probe.gpuName.value_or(QStringLiteral("Unknown GPU"));
    autoTier = tierForMemory(probe.physicalMemoryBytes);
}

QString SystemSpec::debugSummary() const {
    return QStringLiteral("=== SystemSpec ===\nMachine: ") + macModelMarketing + QStringLiteral(" (") + macModel +
           QStringLiteral(")\nCPU: ") + cpuBrand + QStringLiteral(" (") + QString::number(coreCount) +
           QStringLiteral(" cores)\nGPU: ") + gpuName + QStringLiteral("\nRAM: ") + QString::number(ramGB) +
           QStringLiteral("GB\nOS: ") + osVersion + QStringLiteral("\nAuto Tier: ") + rawValue(autoTier) +
           QStringLiteral("\nEffective Tier: ") + rawValue(autoTier) + QStringLiteral("\n==================");
}

PerformanceTier SystemSpec::tierForMemory(quint64 bytes) {
    if (bytes < 16 * kBytesPerGiB)
        return PerformanceTier::low;
    if (bytes < 24 * kBytesPerGiB)
        return PerformanceTier::standard;
    if (bytes < 48 * kBytesPerGiB)
        return PerformanceTier::high;
    return PerformanceTier::extreme;
}

std::optional<QString> SystemSpec::knownMarketingName(const QString& model) {
    const auto& table = marketingTable();
    const auto it = table.constFind(model);
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

QString SystemSpec::marketingNameFromModel(const QString& model) {
    return knownMarketingName(model).value_or(model);
}

// ---- parsers -------------------------------------------------------------------------------

std::optional<quint64> SystemSpec::parseMemTotalBytes(const QString& meminfo) {
    static const auto* re = new QRegularExpression(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*(kB)?\\s*$"),
                                                   QRegularExpression::MultilineOption);
    const auto m = re->match(meminfo);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const quint64 value = m.captured(1).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return m.captured(2).isEmpty() ? value : value * 1024;
}

std::optional<QString> SystemSpec::parseCpuBrand(const QString& cpuinfo) {
    for (const char* key : {"model name", "Hardware", "Model", "cpu model"}) {
        if (auto v = cpuinfoField(cpuinfo, QLatin1String(key)))
            return v;
    }
    return std::nullopt;
}

std::optional<int> SystemSpec::parseCpuListCount(const QString& list) {
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    int count = 0;
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int lo = range.value(0).toInt(&ok1);
        const int hi = range.size() == 2 ? range[1].toInt(&ok2) : lo;
        if (!ok1 || !ok2 || range.size() > 2 || hi < lo || lo < 0)
            return std::nullopt;
        count += hi - lo + 1;
    }
    return count;
}

std::optional<QString> SystemSpec::lookupPciName(const QString& pciIds, quint16 vendor, quint16 device) {
    const QString vendorKey = QStringLiteral("%1").arg(vendor, 4, 16, QLatin1Char('0'));
    const QString deviceKey = QStringLiteral("%1").arg(device, 4, 16, QLatin1Char('0'));
    QString vendorName;
    bool inVendor = false;
    for (QStringView line : QStringView(pciIds).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (!line.startsWith(QLatin1Char('\t'))) {
            if (inVendor)
                break;  // past our vendor's block
            if (line.startsWith(QLatin1String("C ")))
                break;  // device classes follow the vendor list
            if (line.left(4).compare(vendorKey, Qt::CaseInsensitive) == 0) {
                inVendor = true;
                vendorName = line.mid(4).trimmed().toString();
            }
            continue;
        }
        if (inVendor && !line.startsWith(QLatin1String("\t\t")) &&
            line.mid(1, 4).compare(deviceKey, Qt::CaseInsensitive) == 0) {
            return vendorName + QLatin1Char(' ') + line.mid(5).trimmed().toString();
        }
    }
    return std::nullopt;
}

// ---- live probes -----------------------------------------------------------------------------

quint64 SystemSpec::probePhysicalMemory() {
    // Online memory blocks add up to the installed size; MemTotal lacks what the firmware and
    // kernel keep, which would put a 16 GiB machine below the 16 GiB tier.
    const QString memRoot = QStringLiteral("/sys/devices/system/memory");
    if (auto block = readValue(memRoot + QStringLiteral("/block_size_bytes"))) {
        bool ok = false;
        const quint64 blockSize = block->toULongLong(&ok, 16);
        if (ok && blockSize > 0) {
            quint64 online = 0;
            const QStringList entries =
                QDir(memRoot).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& entry : entries) {
                if (readValue(memRoot + QLatin1Char('/') + entry + QStringLiteral("/online")) == QStringLiteral("1"))
                    ++online;
            }
            const auto memTotal = parseMemTotalBytes(readSmallFile(QStringLiteral("/proc/meminfo")));
            // Trust the blocks only when they cover what the kernel reports.
            if (online > 0 && (!memTotal || online * blockSize >= *memTotal))
                return online * blockSize;
        }
    }
    if (auto total = parseMemTotalBytes(readSmallFile(QStringLiteral("/proc/meminfo"))))
        return *total;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return quint64(pages) * quint64(pageSize);
    return 0;
}

int SystemSpec::probeCoreCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

std::optional<QString> SystemSpec::probeCpuBrand() {
    return parseCpuBrand(readSmallFile(QStringLiteral("/proc/cpuinfo"), 4 << 20));
}

std::optional<QString> SystemSpec::probeModelIdentifier() {
    if (auto dmi = readValue(QStringLiteral("/sys/class/dmi/id/product_name")))
        return dmi;
    // Arm boards name themselves in the device tree.
    if (auto dt = readValue(QStringLiteral("/sys/firmware/devicetree/base/model")))
        return dt;
    return std::nullopt;
}

std::optional<QString> SystemSpec::probeGpuName() {
    const QDir drm(QStringLiteral("/sys/class/drm"));
    QStringList cards;
    for (const QString& name : drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.contains(QLatin1Char('-')) && QFileInfo::exists(drm.filePath(name + QStringLiteral("/device"))))
            cards << name;
    }
    if (cards.isEmpty())
        return std::nullopt;
    std::sort(cards.begin(), cards.end());
    // The firmware's boot display device is the one the desktop runs on.
    QString chosen = cards.first();
    for (const QString& card : cards) {
        if (readValue(drm.filePath(card + QStringLiteral("/device/boot_vga"))) == QStringLiteral("1")) {
            chosen = card;
            break;
        }
    }
    const QString dev = drm.filePath(chosen + QStringLiteral("/device"));
    bool okV = false, okD = false;
    const quint16 vendor = quint16(readValue(dev + QStringLiteral("/vendor")).value_or(QString()).toUInt(&okV, 16));
    const quint16 device = quint16(readValue(dev + QStringLiteral("/device")).value_or(QString()).toUInt(&okD, 16));
    QString driver;
    const QString uevent = readSmallFile(dev + QStringLiteral("/uevent"), 8192);
    for (const QString& line : uevent.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DRIVER=")))
            driver = line.mid(7).trimmed();
    }
    if (okV && okD) {
        for (const char* ids : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
            const QString text = readSmallFile(QString::fromLatin1(ids), 8 << 20);
            if (text.isEmpty())
                continue;
            if (auto name = lookupPciName(text, vendor, device))
                return name;
        }
    }
    // No name database: report the device as the kernel sees it.
    if (!driver.isEmpty() && okV && okD)
        return QStringLiteral("%1 [%2:%3]")
            .arg(driver)
            .arg(vendor, 4, 16, QLatin1Char('0'))
            .arg(device, 4, 16, QLatin1Char('0'));
    if (!driver.isEmpty())
        return driver;
    return std::nullopt;
}

QString SystemSpec::probeOsVersion() {
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() +
           QLatin1Char(')');
}

std::optional<std::pair<int, int>> SystemSpec::probeHybridCoreCounts() {
    const auto p = parseCpuListCount(readSmallFile(QStringLiteral("/sys/devices/cpu_core/cpus"), 4096));
    const auto e = parseCpuListCount(readSmallFile(QStringLiteral("/sys/devices/cpu_atom/cpus"), 4096));
    if (!p || !e)
        return std::nullopt;
    return std::make_pair(*p, *e);
}

SystemSpec::Probe SystemSpec::probeSystem() {
    Probe probe;
    probe.physicalMemoryBytes = probePhysicalMemory();
    probe.coreCount = probeCoreCount();
    probe.osVersion = probeOsVersion();
    probe.cpuBrand = probeCpuBrand();
    probe.modelIdentifier = probeModelIdentifier();
#if defined(Q_PROCESSOR_ARM_64)
    probe.isAppleSilicon = true;
#else
    probe.isAppleSilicon = false;
#endif
    probe.gpuName = probeGpuName();
    return probe;
}

// ---- slow disk -----------------------------------------------------------------------------

SystemSpec::DiskProbe SystemSpec::DiskProbe::live() {
    DiskProbe probe;
    probe.isLocal = [](const QString& path) -> std::optional<bool> {
        const QString real = canonicalOrSelf(path);
        if (auto mount = mountFor(real))
            return !isNetworkFsType(mount->fsType);
        struct statfs sfs {};
        if (::statfs(QFile::encodeName(real).constData(), &sfs) != 0)
            return std::nullopt;
        return !isNetworkFsMagic(static_cast<unsigned long>(sfs.f_type));
    };
    probe.fileSystemSize = [](const QString& path) -> std::optional<quint64> {
        struct statfs sfs {};
        if (::statfs(QFile::encodeName(path).constData(), &sfs) != 0)
            return std::nullopt;
        return quint64(sfs.f_blocks) * quint64(sfs.f_frsize ? sfs.f_frsize : sfs.f_bsize);
    };
    return probe;
}

std::optional<SystemSpec::VolumeRef> SystemSpec::volumeOf(const QString& path, const QString& userName) {
    const QStringList parts = path.split(QLatin1Char('/'));  // parts[0] is "" for an absolute path
    auto component = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
    auto mountOf = [&](int lastIndex) {
        QStringList head = parts.mid(0, lastIndex + 1);
        while (head.size() <= lastIndex)
            head << QString();
        return head.join(QLatin1Char('/'));
    };
    if (path.startsWith(QLatin1String("/run/media/"))) {
        // /run/media/<user>/<name>
        return VolumeRef{mountOf(4), component(4)};
    }
    if (path.startsWith(QLatin1String("/media/"))) {
        // /media/<user>/<name> for desktop mounts, /media/<name> for system ones.
        if (!userName.isEmpty() && component(2) == userName)
            return VolumeRef{mountOf(3), component(3)};
        return VolumeRef{mountOf(2), component(2)};
    }
    if (path.startsWith(QLatin1String("/mnt/")))
        return VolumeRef{mountOf(2), component(2)};
    return std::nullopt;
}

bool SystemSpec::isSlowDisk(const QString& path) {
    return isSlowDisk(path, DiskProbe::live());
}

bool SystemSpec::isSlowDisk(const QString& path, const DiskProbe& probe) {
    if (probe.isLocal) {
        if (const auto local = probe.isLocal(path); local && !*local)
            return true;  // network share
    }
    const auto volume = volumeOf(path, currentUserName());
    if (!volume)
        return false;
    const QString lowered = volume->name.toLower();
    for (const char* fast : {"ssd", "extreme", "samsung t", "sandisk extreme", "nvme", "thunderbolt", "portable ssd"}) {
        if (lowered.contains(QLatin1String(fast)))
            return false;
    }
    const auto size = probe.fileSystemSize ? probe.fileSystemSize(volume->mountPath) : std::nullopt;
    if (!size)
        return false;
    // Below 65 GiB: a memory card or a small stick.
    return *size < 65 * kBytesPerGiB;
}
