// The settings' own rules: one-click profiles by memory, byte formatting, benchmark grades and
// score bands, version comparison and download choice, and handing over the log.
#include "model/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/Benchmark.h"
#include "settings/CacheSizes.h"
#include "settings/LogHandover.h"
#include "settings/PerformanceProfiles.h"
#include "settings/UpdateService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr quint64 SettingsLogicGiB = 1ull << 30;

int countSettingsChanged(const std::function<void()>& fn) {
    int n = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("SettingsChanged"), Delivery::Direct,
                                                                 [&n](const Notification&) { ++n; });
    fn();
    NotificationCenter::defaultCenter().removeObserver(token);
    return n;
}
}  // namespace

TEST(PerformanceProfiles, ValuesByProfileAndInstalledMemory) {
    struct Row {
        const char* key;
        quint64 mem;
        const char* resolution;
        double cache, gb;
    };
    const Row rows[] = {
        {"speed", 8 * SettingsLogicGiB, "300", 80, 1.5},        {"speed", 16 * SettingsLogicGiB, "600", 80, 2.0},
        {"speed", 24 * SettingsLogicGiB, "1200", 80, 3.0},      {"balanced", 8 * SettingsLogicGiB, "500", 50, 2.0},
        {"balanced", 16 * SettingsLogicGiB - 1, "500", 50, 2.0}, {"balanced", 16 * SettingsLogicGiB, "1000", 60, 3.0},
        {"balanced", 24 * SettingsLogicGiB, "1800", 60, 4.0},   {"quality", 8 * SettingsLogicGiB, "800", 35, 2.0},
        {"quality", 16 * SettingsLogicGiB, "1600", 40, 3.0},    {"quality", 24 * SettingsLogicGiB, "3000", 40, 5.0},
    };
    UserDefaults d(QDir::tempPath() + "/korvanel-profiles-test.json");
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " " + std::to_string(r.mem >> 30));
        const int posted = countSettingsChanged([&] { EXPECT_TRUE(PerformanceProfiles::apply(d, r.key, r.mem)); });
        EXPECT_EQ(posted, 1);
        EXPECT_EQ(d.string("previewMaxResolution"), QString::fromLatin1(r.resolution));
        EXPECT_EQ(d.doubleValue("previewCacheSize"), r.cache);
        EXPECT_EQ(d.doubleValue("thumbnailCacheMaxGB"), r.gb);
        EXPECT_EQ(d.doubleValue("defaultThumbnailSize"), 100);
    }
    d.setString("previewMaxResolution", "4000");
    EXPECT_EQ(countSettingsChanged([&] { EXPECT_FALSE(PerformanceProfiles::apply(d, "turbo", 8 * SettingsLogicGiB)); }), 0);
    EXPECT_EQ(d.string("previewMaxResolution"), QStringLiteral("4000"));
    // The tab's reset posts nothing and sets the automatic cache cap (0).
    EXPECT_EQ(countSettingsChanged([&] { PerformanceProfiles::resetDefaults(d); }), 0);
    EXPECT_EQ(d.string("previewMaxResolution"), QStringLiteral("1000"));
    EXPECT_EQ(d.doubleValue("previewCacheSize"), 50);
    EXPECT_EQ(d.doubleValue("defaultThumbnailSize"), 150);
    EXPECT_EQ(d.doubleValue("thumbnailCacheMaxGB"), 0);
    QFile::remove(d.filePath());
}

TEST(CacheSizes, FormatBytesAndFolderSize) {
    const std::pair<qint64, const char*> rows[] = {{0, "0 MB"},         {500, "0 MB"},          {3 * 1048576, "3 MB"},
                                                   {1073741823, "1024 MB"}, {1073741824, "1.0 GB"}, {5LL << 30, "5.0 GB"}};
    for (const auto& [bytes, text] : rows) EXPECT_EQ(CacheSizes::formatBytes(bytes), QString::fromUtf8(text)) << bytes;

    QTemporaryDir dir;
    EXPECT_EQ(CacheSizes::folderSize(dir.path() + "/missing"), 0);
    QDir(dir.path()).mkpath("a/b");
    for (const auto& [name, size] : {std::pair{"x", 100}, std::pair{"a/y", 20}, std::pair{"a/b/.z", 3}}) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // A link to a large file elsewhere is not counted.
    QFile::link("/usr/bin/bash", dir.path() + "/link");
    EXPECT_EQ(CacheSizes::folderSize(dir.path()), 123);
}

TEST(Benchmark, GradesAndScoreBands) {
    struct Grade {
        double ms;
        const char* text;
        double points;
    };
    for (const Grade& g : {Grade{19.9, "최고", 25}, Grade{20, "빠름", 20}, Grade{40, "보통", 15}, Grade{80, "느림", 7.5},
                           Grade{160, "매우 느림", 2.5}}) {
        EXPECT_EQ(Benchmark::cpuGrade(g.ms).text, QString::fromUtf8(g.text)) << g.ms;
        EXPECT_EQ(Benchmark::cpuGrade(g.ms).points, g.points) << g.ms;
    }
    for (const Grade& g : {Grade{29, "고속 SSD", 20}, Grade{30, "SSD", 15}, Grade{80, "HDD", 8}, Grade{200, "느림", 3}}) {
        EXPECT_EQ(Benchmark::diskGrade(g.ms).text, QString::fromUtf8(g.text)) << g.ms;
        EXPECT_EQ(Benchmark::diskGrade(g.ms).points, g.points) << g.ms;
    }
    for (const Grade& g : {Grade{39, "최고", 15}, Grade{40, "우수", 12.75}, Grade{80, "양호", 10.5}, Grade{160, "보통", 8.25},
                           Grade{320, "낮음", 3}})
        EXPECT_EQ(Benchmark::imageGrade(g.ms).points, g.points) << g.ms;
    EXPECT_EQ(Benchmark::imageGrade(std::nullopt).points, 6);
    EXPECT_EQ(Benchmark::imageGrade(std::nullopt).text, QStringLiteral("보통"));
    const std::tuple<quint64, const char*, double> memory[] = {
        {24 * SettingsLogicGiB, "최고", 40}, {16 * SettingsLogicGiB, "보통", 26}, {16 * SettingsLogicGiB - 1, "낮음", 12}, {8 * SettingsLogicGiB, "낮음", 12}, {8 * SettingsLogicGiB - 1, "매우 낮음", 4}};
    for (const auto& [bytes, text, points] : memory) {
        EXPECT_EQ(Benchmark::memoryGrade(bytes).text, QString::fromUtf8(text));
        EXPECT_EQ(Benchmark::memoryGrade(bytes).points, points);
    }

    struct Band {
        double cpu, image, mem, disk;
        int score;
        const char* recommended;
    };
    const Band bands[] = {
        {25, 8.25, 26, 15, 74, "균형 (추천)"},  {7.5, 12.75, 40, 15, 75, "화질 우선"}, {7.5, 8.25, 26, 8, 49, "속도 우선"},
        {15, 6, 26, 3, 50, "균형 (추천)"},      {7.5, 3, 12, 3, 25, "속도 우선"},     {25, 15, 40, 20, 100, "화질 우선"},
        {2.5, 3, 4, 3, 12, "속도 우선"},
    };
    for (const Band& b : bands) {
        const int score = Benchmark::totalScore(b.cpu, b.image, b.mem, b.disk);
        EXPECT_EQ(score, b.score);
        EXPECT_EQ(Benchmark::recommendation(score), QString::fromUtf8(b.recommended)) << score;
    }
    Benchmark::Result r;
    r.memory = Benchmark::memoryGrade(16 * SettingsLogicGiB);
    r.memoryGiB = 16;
    EXPECT_EQ(r.memoryLabel(), QStringLiteral("16GB (보통)"));
}

TEST(Benchmark, DiskTestLeavesNoScratchFile) {
    QTemporaryDir dir;
    const double ms = Benchmark::measureDiskMs(dir.path());
    EXPECT_GT(ms, 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(UpdateService, VersionComparison) {
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"8.10.0", "8.9.4", true}, {"8.9.4", "8.9.4", false},   {"8.9", "8.9.0", false},     {"8.9.4-beta", "8.9.4", false},
        {"8.9.4-beta", "8.8", true}, {"release", "0.0.1", false}, {"0.0.1", "0.0.0", true},  {"8..10", "8.9", true},
        {"10.0b2", "9.9", true},     {"", "", false},             {"+9", "8", true},
    };
    for (const auto& [candidate, current, newer] : rows)
        EXPECT_EQ(UpdateService::isNewerVersion(candidate, current), newer) << candidate << " vs " << current;
}

TEST(UpdateService, DownloadChoiceAndWhatMayBeOpened) {
    using A = UpdateService::Asset;
    const QString page = "https://example.org/release";
    EXPECT_EQ(UpdateService::chooseDownload({A{"notes.txt", "n"}, A{"App.zip", "z"}, A{"App.deb", "d"}, A{"App.AppImage", "a"}}, page), "d");
    EXPECT_EQ(UpdateService::chooseDownload({A{"App.DEB", "d"}, A{"App.dmg", "m"}}, page), page);
    EXPECT_EQ(UpdateService::chooseDownload({}, page), page);
    EXPECT_EQ(UpdateService::chooseDownload({A{"src.tar.gz", "t"}}, page), "t");

    // Any https address without a user name: a feed names its downloads' own server.
    EXPECT_TRUE(UpdateService::isOpenable(QUrl("https://releases.example.org/v2/App.AppImage")));
    EXPECT_TRUE(UpdateService::isOpenable(QUrl("https://github.com/o/r/releases/download/v2/App.deb")));
    EXPECT_FALSE(UpdateService::isOpenable(QUrl("http://releases.example.org/App.deb")));
    EXPECT_FALSE(UpdateService::isOpenable(QUrl("file:///tmp/App.deb")));
    EXPECT_FALSE(UpdateService::isOpenable(QUrl("https://user@releases.example.org/App.deb")));
}

class LogHandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLogger::log(LogCategory::info, "first line");
        AppLogger::flush();
    }
    std::optional<LogHandover::Outcome> mail(const QString& program) {
        std::optional<LogHandover::Outcome> out;
        QObject context;
        LogHandover::sendByEmail(&context, [&out](LogHandover::Outcome o) { out = o; }, program);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out;
    }
};

TEST_F(LogHandoverTest, MailReportsWhatTheMailProgramDid) {
    const auto ok = mail("/bin/true");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    EXPECT_EQ(ok->message, QStringLiteral("이메일 앱이 열렸습니다"));
    const auto failed = mail("/bin/false");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_TRUE(failed->message.startsWith(QStringLiteral("이메일 앱을 열 수 없습니다")));
    const auto missing = mail("/nonexistent/xdg-email");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
}

TEST_F(LogHandoverTest, AttachmentIsAFreshPrivateCopyAndNamesNoAddress) {
    QString error;
    const auto first = LogHandover::prepareAttachment(&error);
    ASSERT_TRUE(first) << error.toStdString();
    AppLogger::log(LogCategory::info, "line written after the first copy");
    const auto second = LogHandover::prepareAttachment(&error);
    ASSERT_TRUE(second);
    QFile copy(*second);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("line written after the first copy"));
    EXPECT_EQ(QFileInfo(QFileInfo(*second).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(QFileInfo(*second).fileName(), AppLogger::hostLabel() + "_v" + AppLogger::appVersion() + "_log.txt");
    EXPECT_TRUE(LogHandover::emailBody().contains(QStringLiteral("\nIP: ") + AppLogger::localIP() + QStringLiteral("\n")));

    QTemporaryDir dir;
    const QString target = dir.path() + "/saved.txt";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    const LogHandover::Outcome saved = LogHandover::saveTo(target);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, QStringLiteral("저장 완료: saved.txt"));
    QFile result(target);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.readAll().contains("first line"));
    const LogHandover::Outcome refused = LogHandover::saveTo(dir.path() + "/missing-folder/log.txt");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("저장 실패: ")));
}
