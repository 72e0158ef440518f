#include "model/SystemSpec.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

constexpr quint64 GiB = quint64(1) << 30;

const char* kMeminfoFixture =
    "MemTotal:       24682156 kB\n"
    "MemFree:        20114328 kB\n"
    "MemAvailable:   22641092 kB\n"
    "Buffers:          101432 kB\n";

const char* kCpuinfoX86 =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 154\n"
    "model name\t: 12th Gen Intel(R) Core(TM) i7-1260P\n"
    "stepping\t: 3\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: 12th Gen Intel(R) Core(TM) i7-1260P\n";

// An Arm board lists no "model name"; its name is under "Model".
const char* kCpuinfoArm =
    "processor\t: 0\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: fp asimd evtstrm crc32 cpuid\n"
    "CPU implementer\t: 0x41\n"
    "\n"
    "Revision\t: c03111\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.1\n";

TEST(SystemSpecParsers, memTotalFromMeminfo) {
    EXPECT_EQ(SystemSpec::parseMemTotalBytes(QString::fromLatin1(kMeminfoFixture)), quint64(24682156) * 1024);
    EXPECT_EQ(SystemSpec::parseMemTotalBytes(QStringLiteral("MemFree: 10 kB\n")), std::nullopt);
    EXPECT_EQ(SystemSpec::parseMemTotalBytes(QString()), std::nullopt);
}

TEST(SystemSpecParsers, cpuBrandFromCpuinfo) {
    EXPECT_EQ(SystemSpec::parseCpuBrand(QString::fromLatin1(kCpuinfoX86)),
              QStringLiteral("12th Gen Intel(R) Core(TM) i7-1260P"));
    EXPECT_EQ(SystemSpec::parseCpuBrand(QString::fromLatin1(kCpuinfoArm)),
              QStringLiteral("Raspberry Pi 4 Model B Rev 1.1"));
    // "model" (the number) must not be taken for "model name".
    EXPECT_EQ(SystemSpec::parseCpuBrand(QStringLiteral("model\t\t: 154\n")), std::nullopt);
    EXPECT_EQ(SystemSpec::parseCpuBrand(QString()), std::nullopt);
}

TEST(SystemSpecParsers, cpuListCount) {
    const struct {
        const char* text;
        std::optional<int> count;
    } cases[] = {
        {"0-7\n", 8}, {"0-3,8-11", 8}, {"5", 1}, {"0,2,4-5", 4}, {"", std::nullopt}, {"3-1", std::nullopt},
        {"a-b", std::nullopt}, {"1-2-3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemSpec::parseCpuListCount(QString::fromLatin1(c.text)), c.count) << c.text;
}

TEST(SystemSpecParsers, pciNameLookup) {
    const QString ids = QStringLiteral(
        "# comment\n"
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
        "\t46a6  Not this one\n"
        "8086  Intel Corporation\n"
        "\t46a6  Alder Lake-P GT2 [Iris Xe Graphics]\n"
        "\t\t1028 0b19  Subsystem line\n"
        "C 03  Display controller\n");
    EXPECT_EQ(SystemSpec::lookupPciName(ids, 0x8086, 0x46a6),
              QStringLiteral("Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]"));
    EXPECT_EQ(SystemSpec::lookupPciName(ids, 0x8086, 0x1234), std::nullopt);
    EXPECT_EQ(SystemSpec::lookupPciName(ids, 0x10de, 0x46a6), std::nullopt);
}

TEST(SystemSpecTier, boundariesByInstalledMemory) {
    const struct {
        quint64 bytes;
        PerformanceTier tier;
    } cases[] = {
        {8 * GiB, PerformanceTier::low},       {16 * GiB - 1, PerformanceTier::low},
        {16 * GiB, PerformanceTier::standard}, {24 * GiB - 1, PerformanceTier::standard},
        {24 * GiB, PerformanceTier::high},     {36 * GiB, PerformanceTier::high},
        {48 * GiB - 1, PerformanceTier::high}, {48 * GiB, PerformanceTier::extreme},
        {64 * GiB, PerformanceTier::extreme},  {128 * GiB, PerformanceTier::extreme},
        {0, PerformanceTier::low},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemSpec::tierForMemory(c.bytes), c.tier) << c.bytes;
}

TEST(SystemSpecNames, marketingNames) {
    EXPECT_EQ(SystemSpec::marketingNameFromModel(QStringLiteral("Mac15,14")), QStringLiteral("Mac Studio (M4 Max, 2025)"));
    EXPECT_EQ(SystemSpec::marketingNameFromModel(QStringLiteral("Mac15,10")),
              QStringLiteral("MacBook Pro 14-inch (M3 Max, 2023)"));
    // PC names pass through unchanged; lookups are exact.
    EXPECT_EQ(SystemSpec::marketingNameFromModel(QStringLiteral("20XW0026GE")), QStringLiteral("20XW0026GE"));
    EXPECT_EQ(SystemSpec::marketingNameFromModel(QStringLiteral("mac15,14")), QStringLiteral("mac15,14"));
}

TEST(SystemSpecProbe, fallbacksAndSummary) {
    SystemSpec::Probe probe;
    probe.physicalMemoryBytes = 16 * GiB + 5;
    probe.coreCount = 12;
    probe.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)");
    const SystemSpec unknown(probe);
    EXPECT_EQ(unknown.ramGB, 16);
    EXPECT_EQ(unknown.cpuBrand, QStringLiteral("Unknown CPU"));
    EXPECT_EQ(unknown.macModel, QStringLiteral("Unknown Model"));
    EXPECT_EQ(unknown.macModelMarketing, QStringLiteral("Unknown Model"));
    EXPECT_EQ(unknown.gpuName, QStringLiteral("Unknown GPU"));
    EXPECT_EQ(unknown.autoTier, PerformanceTier::standard);

    probe.cpuBrand = QStringLiteral("AMD Ryzen 7 7840U");
    probe.modelIdentifier = QStringLiteral("Mac14,5");
    probe.gpuName = QStringLiteral("Apple M2 Max");
    const SystemSpec known(probe);
    EXPECT_EQ(known.debugSummary(),
              QStringLiteral("=== SystemSpec ===\nMachine: MacBook Pro 14-inch (M2 Pro/Max, 2023) (Mac14,5)\n"
                             "CPU: AMD Ryzen 7 7840U (12 cores)\nGPU: Apple M2 Max\nRAM: 16GB\n"
                             "OS: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)\nAuto Tier: standard\n"
                             "Effective Tier: standard\n=================="));
}

TEST(SystemSpecProbe, liveMachineGivesPlausibleValues) {
    const SystemSpec& spec = SystemSpec::shared();
    EXPECT_EQ(&spec, &SystemSpec::shared());
    EXPECT_GT(spec.physicalMemoryBytes, quint64(0));
    EXPECT_GE(spec.coreCount, 1);
    EXPECT_FALSE(spec.cpuBrand.isEmpty());
    EXPECT_FALSE(spec.osVersion.isEmpty());
    // The installed size is at least what the kernel can use.
    const auto memTotal = SystemSpec::parseMemTotalBytes([] {
        QFile f(QStringLiteral("/proc/meminfo"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }());
    if (memTotal) {
        EXPECT_GE(spec.physicalMemoryBytes, *memTotal);
    }
}

// ---- slow disk ----

SystemSpec::DiskProbe fakeProbe(std::optional<bool> local, std::optional<quint64> size, QString* sizeAskedFor = nullptr) {
    SystemSpec::DiskProbe p;
    p.isLocal = [local](const QString&) { return local; };
    p.fileSystemSize = [size, sizeAskedFor](const QString& path) {
        if (sizeAskedFor)
            *sizeAskedFor = path;
        return size;
    };
    return p;
}

TEST(SystemSpecSlowDisk, decisionTable) {
    const quint64 card64GB = 64'000'000'000ULL;  // below 65 GiB
    const quint64 drive2TB = 2'000'000'000'000ULL;
    const struct {
        const char* path;
        std::optional<bool> local;
        std::optional<quint64> size;
        bool slow;
    } cases[] = {
        {"/home/me/photos", false, drive2TB, true},              // network share
        {"/mnt/nas/shoot", false, drive2TB, true},               // network under a mount root
        {"/home/me/photos", true, card64GB, false},         // not under a mount root
        {"/mnt/EOS_DIGITAL/DCIM", true, card64GB, true},    // small card
        {"/mnt/EOS_DIGITAL/DCIM", std::nullopt, card64GB, true},
        {"/mnt/Backup/2024", true, drive2TB, false},             // big drive
        {"/mnt/Backup/2024", true, 128'000'000'000ULL, false},  // a card of 128 GB counts by its size
        {"/mnt/MySSD/2024", true, card64GB, false},         // keyword wins over size
        {"/mnt/Samsung T7/x", true, card64GB, false},
        {"/mnt/my NVMe box", true, card64GB, false},
        {"/mnt/Backup/2024", true, std::nullopt, false},    // size unreadable
        {"/mnt", true, card64GB, false},                    // no trailing slash
        {"/mntx/card", true, card64GB, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemSpec::isSlowDisk(QString::fromUtf8(c.path), fakeProbe(c.local, c.size)), c.slow)
            << c.path;
    }
}

TEST(SystemSpecSlowDisk, sizeIsAskedOfTheVolumeInItsOwnCase) {
    QString asked;
    SystemSpec::isSlowDisk(QStringLiteral("/mnt/EOS_Card/DCIM/100CANON"),
                           fakeProbe(true, 1, &asked));
    EXPECT_EQ(asked, QStringLiteral("/mnt/EOS_Card"));
}

TEST(SystemSpecSlowDisk, volumeOfMountRoots) {
    const struct {
        const char* path;
        bool isVolume;
        const char* mount;
        const char* name;
    } cases[] = {
        {"/media/kim/CARD/DCIM", true, "/media/kim/CARD", "CARD"},
        {"/media/CARD/DCIM", true, "/media/CARD", "CARD"},
        {"/run/media/kim/CARD", true, "/run/media/kim/CARD", "CARD"},
        {"/mnt/nas", true, "/mnt/nas", "nas"},
        {"/mnt/", true, "/mnt/", ""},
        {"/media/kim", true, "/media/kim/", ""},
        {"/mnt", false, "", ""},
        {"/home/kim", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto v = SystemSpec::volumeOf(QString::fromLatin1(c.path), QStringLiteral("kim"));
        ASSERT_EQ(v.has_value(), c.isVolume) << c.path;
        if (v) {
            EXPECT_EQ(v->mountPath, QString::fromLatin1(c.mount)) << c.path;
            EXPECT_EQ(v->name, QString::fromLatin1(c.name)) << c.path;
        }
    }
}

TEST(SystemSpecSlowDisk, liveProbeNeverThrowsOnOddPaths) {
    EXPECT_FALSE(SystemSpec::isSlowDisk(QStringLiteral("/")));
    EXPECT_FALSE(SystemSpec::isSlowDisk(QStringLiteral("/mnt/does-not-exist-korvanel/x")));
    EXPECT_FALSE(SystemSpec::isSlowDisk(QString()));
}

}  // namespace
