#include "model/AppLogger.h"

#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QDateTime at(int y, int m, int d, int hh, int mm, int ss, int ms) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss, ms));
}

// Pins the logger's wall clock for one test.
class FixedNow {
public:
    // Starts the day (and the day after) without a log file, as on a fresh machine.
    explicit FixedNow(const QDateTime& t) : time_(std::make_shared<QDateTime>(t)) {
        AppLogger::resetFileStateForTesting();
        for (const QDate& day : {t.date(), t.date().addDays(1)})
            QFile::remove(AppLogger::logDirectory() + QLatin1Char('/') + AppLogger::logFileName(day));
        auto time = time_;
        AppLogger::setNowForTesting([time] { return *time; });
    }
    ~FixedNow() {
        AppLogger::flush();
        AppLogger::setNowForTesting(nullptr);
    }
    void set(const QDateTime& t) {
        AppLogger::flush();  // entries take the time at which they are written
        *time_ = t;
    }

private:
    std::shared_ptr<QDateTime> time_;
};

QString readLog(const QDate& day) {
    QFile f(AppLogger::logDirectory() + QLatin1Char('/') + AppLogger::logFileName(day));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Lines after the header block.
QStringList entriesOf(const QString& text) {
    const qsizetype end = text.indexOf(QLatin1String("\n===\n"));
    return text.mid(end < 0 ? 0 : end + 5).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(AppLoggerLines, categoryEmojiAndStamp) {
    const struct {
        LogCategory category;
        const char16_t* emoji;
    } cats[] = {
        {LogCategory::camera, u"\U0001F4F7"},   {LogCategory::image, u"\U0001F5BC"},
        {LogCategory::folder, u"\U0001F4C2"},   {LogCategory::clipboard, u"\U0001F4CB"},
        {LogCategory::input, u"\U0001F446"},    {LogCategory::rating, u"\u2B50"},
        {LogCategory::file, u"\U0001F4E6"},     {LogCategory::cloud, u"\u2601\uFE0F"},
        {LogCategory::analysis, u"\U0001F52C"}, {LogCategory::cache, u"\U0001F4BE"},
        {LogCategory::performance, u"\u26A1"},  {LogCategory::error, u"\u274C"},
        {LogCategory::info, u"\u2139\uFE0F"},
    };
    for (const auto& c : cats)
        EXPECT_EQ(AppLogger::rawValue(c.category), QString::fromUtf16(c.emoji));

    // Seconds modulo 1000 with three decimals and no leading zeros.
    EXPECT_EQ(AppLogger::consoleLine(LogCategory::info, QStringLiteral("열기"), 1741960512.1174),
              QString::fromUtf16(u"\u2139\uFE0F [512.117] 열기"));
    EXPECT_EQ(AppLogger::consoleLine(LogCategory::rating, QStringLiteral("x"), 1741960007.25),
              QString::fromUtf16(u"\u2B50 [7.250] x"));
    EXPECT_EQ(AppLogger::consoleLine(LogCategory::error, QString(), 2000.0), QString::fromUtf16(u"\u274C [0.000] "));

    EXPECT_EQ(AppLogger::fileEntry(QStringLiteral("line"), at(2025, 3, 14, 14, 2, 11, 532)),
              QStringLiteral("[14:02:11.532] line\n"));
    EXPECT_EQ(AppLogger::fileEntry(QStringLiteral("line"), at(2025, 3, 14, 4, 5, 6, 7)),
              QStringLiteral("[04:05:06.007] line\n"));
}

TEST(AppLoggerHeader, linesInOrderAndEndsWithMarker) {
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1"));
    const QString header = AppLogger::buildLogHeader(QStringLiteral("20250314"));
    ASSERT_TRUE(header.endsWith(QLatin1String("\n===\n")));
    EXPECT_FALSE(header.endsWith(QLatin1String("\n===\n\n")));

    const QStringList lines = header.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6 + 11 + 2);  // the split leaves one empty element after the last break
    EXPECT_EQ(lines[0], QStringLiteral("=== Korvanel Log ==="));
    EXPECT_EQ(lines[1], QStringLiteral("Version: 3.2.1"));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("Device: ")));
    EXPECT_FALSE(lines[2].mid(8).contains(QLatin1Char(' ')));
    EXPECT_EQ(lines[3], QStringLiteral("Date: 20250314"));
    EXPECT_TRUE(lines[4].startsWith(QLatin1String("OS: ")));
    EXPECT_EQ(lines[5], QStringLiteral("--- Hardware ---"));
    const char* prefixes[] = {"Model: ",   "Chip: ",    "CPU Cores: ", "RAM: ",       "GPU: ",        "Storage: ",
                              "Display: ", "Locale: ",  "Timezone: ",  "App Uptime: ", "App Sandbox: "};
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(lines[6 + i].startsWith(QLatin1String(prefixes[i]))) << lines[6 + i].toStdString();
    EXPECT_EQ(lines[17], QStringLiteral("==="));

    QCoreApplication::setApplicationVersion(QString());
    EXPECT_TRUE(AppLogger::buildLogHeader(QStringLiteral("20250314")).contains(QLatin1String("\nVersion: unknown\n")));
}

TEST(AppLoggerHeader, hardwareLinesReadThisMachine) {
    const QStringList hw = AppLogger::hardwareInfoLines();
    ASSERT_EQ(hw.size(), 11);
    // Only the other platform's model ids have marketing names; a PC shows its plain name.
    EXPECT_FALSE(hw[0].contains(QLatin1String("MacBook")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU Cores: \\d+( \\(P: \\d+, E: \\d+\\))?$")).match(hw[2]).hasMatch())
        << hw[2].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^RAM: [1-9]\\d* GB$")).match(hw[3]).hasMatch()) << hw[3].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Storage: \\d+ GB \\(free \\d+ GB\\)$")).match(hw[5]).hasMatch());
    // The test runs on the main thread, so the offscreen screen is read.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Display: (\\d+ x \\d+ @ \\d+Hz, Scale \\d\\.\\d|Unknown)$"))
                    .match(hw[6])
                    .hasMatch())
        << hw[6].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^App Uptime: \\d+s$")).match(hw[9]).hasMatch());
}

TEST(AppLoggerFile, newDayGetsHeaderThenEntriesAndSecondRunAppends) {
    FixedNow now(at(2025, 3, 14, 14, 2, 11, 532));
    ASSERT_TRUE(AppLogger::currentLogFile().startsWith(AppPaths::logDir()));
    EXPECT_TRUE(AppLogger::currentLogFile().endsWith(QLatin1String("/korvanel_20250314.log")));
    EXPECT_TRUE(AppLogger::logDirectory().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"))));

    AppLogger::log(LogCategory::info, QStringLiteral("first run"));
    AppLogger::flush();
    // A later process on the same day appends without a second header.
    AppLogger::resetFileStateForTesting();
    AppLogger::log(LogCategory::folder, QStringLiteral("second run"));
    AppLogger::flush();

    const QString text = readLog(QDate(2025, 3, 14));
    ASSERT_TRUE(text.startsWith(QLatin1String("=== Korvanel Log ===\n")));
    EXPECT_EQ(text.count(QLatin1String("=== Korvanel Log ===")), 1);
    EXPECT_TRUE(text.contains(QLatin1String("\nDate: 20250314\n")));
    const QStringList entries = entriesOf(text);
    ASSERT_EQ(entries.size(), 2);
    const QRegularExpression entry(QString::fromUtf16(u"^\\[14:02:11\\.532\\] \u2139\uFE0F \\[\\d{1,3}\\.\\d{3}\\] first run$"));
    EXPECT_TRUE(entry.match(entries[0]).hasMatch()) << entries[0].toStdString();
    EXPECT_TRUE(entries[1].endsWith(QLatin1String("] second run")));
    EXPECT_TRUE(entries[1].startsWith(QString::fromUtf16(u"[14:02:11.532] \U0001F4C2 [")));
}

TEST(AppLoggerFile, entryAfterMidnightOpensTheNewDaysFile) {
    FixedNow now(at(2025, 6, 30, 23, 59, 59, 900));
    AppLogger::log(LogCategory::info, QStringLiteral("before midnight"));
    now.set(at(2025, 7, 1, 0, 0, 0, 100));
    AppLogger::log(LogCategory::info, QStringLiteral("after midnight"));
    AppLogger::flush();

    const QString oldDay = readLog(QDate(2025, 6, 30));
    const QString newDay = readLog(QDate(2025, 7, 1));
    EXPECT_TRUE(oldDay.contains(QLatin1String("before midnight")));
    EXPECT_FALSE(oldDay.contains(QLatin1String("after midnight")));
    ASSERT_TRUE(newDay.startsWith(QLatin1String("=== Korvanel Log ===\n")));
    EXPECT_TRUE(newDay.contains(QLatin1String("\nDate: 20250701\n")));
    const QStringList entries = entriesOf(newDay);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].startsWith(QLatin1String("[00:00:00.100] ")));
    EXPECT_TRUE(entries[0].endsWith(QLatin1String("after midnight")));
}

TEST(AppLoggerFile, afterAnUnwritableFolderTheNextEntryTriesAgain) {
    FixedNow now(at(2025, 10, 3, 7, 0, 0, 0));
    const QString logs = AppLogger::logDirectory();
    ASSERT_TRUE(QDir(logs).removeRecursively());
    {
        QFile blocker(logs);  // a plain file where the folder belongs
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    AppLogger::log(LogCategory::info, QStringLiteral("lost"));
    AppLogger::flush();
    ASSERT_TRUE(QFile::remove(logs));
    AppLogger::log(LogCategory::info, QStringLiteral("kept"));
    AppLogger::flush();

    const QString text = readLog(QDate(2025, 10, 3));
    ASSERT_TRUE(text.startsWith(QLatin1String("=== Korvanel Log ===\n")));
    const QStringList entries = entriesOf(text);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].endsWith(QLatin1String("] kept")));
}

TEST(AppLoggerFile, concurrentCallersGiveWholeLinesInTheirOrder) {
    FixedNow now(at(2025, 8, 1, 9, 0, 0, 0));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 250;
    const QString padding(200, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kPerThread; ++i)
                AppLogger::log(LogCategory::cache, QStringLiteral("t%1-%2-").arg(t).arg(i) + padding);
        });
    }
    for (auto& th : threads)
        th.join();
    AppLogger::flush();

    const QStringList entries = entriesOf(readLog(QDate(2025, 8, 1)));
    ASSERT_EQ(entries.size(), kThreads * kPerThread);
    const QRegularExpression whole(QString::fromUtf16(u"^\\[09:00:00\\.000\\] \U0001F4BE \\[\\d{1,3}\\.\\d{3}\\] t(\\d)-(\\d+)-x{200}$"));
    int next[kThreads] = {};
    for (const QString& line : entries) {
        const auto m = whole.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST(AppLoggerQtMessages, warningsOfOwnCategoriesAlsoReachTheFile) {
    FixedNow now(at(2025, 9, 2, 8, 0, 0, 0));
    AppLogger::installQtMessageHandler();
    AppLogger::installQtMessageHandler();  // a second call must not chain the handler to itself

    const QLoggingCategory defaults("korvanel.defaults");
    const QLoggingCategory foreign("qt.foreign");
    qCWarning(defaults, "Cannot write settings file");
    qCCritical(defaults, "settings lost");
    qCInfo(defaults, "info stays on the console");
    qCWarning(foreign, "foreign warning");
    qWarning("plain warning");
    AppLogger::flush();

    const QStringList entries = entriesOf(readLog(QDate(2025, 9, 2)));
    ASSERT_EQ(entries.size(), 2) << entries.join(QLatin1Char('\n')).toStdString();
    const QRegularExpression warning(
        QString::fromUtf16(u"^\\[08:00:00\\.000\\] \u274C \\[\\d{1,3}\\.\\d{3}\\] \\[korvanel\\.defaults\\] Cannot write settings file$"));
    EXPECT_TRUE(warning.match(entries[0]).hasMatch()) << entries[0].toStdString();
    EXPECT_TRUE(entries[1].endsWith(QLatin1String("[korvanel.defaults] settings lost")));
}

TEST(AppLoggerMisc, plogNeverEvaluatesItsMessage) {
    int evaluated = 0;
    auto message = [&] {
        ++evaluated;
        return QStringLiteral("expensive");
    };
    plog(message());
    plog(QStringLiteral("n=%1").arg(++evaluated));
    EXPECT_EQ(evaluated, 0);
}

TEST(AppLoggerMisc, systemFacts) {
    EXPECT_GT(AppLogger::currentFreeDiskGB(), 0.0);
    EXPECT_FALSE(AppLogger::hostLabel().contains(QLatin1Char(' ')));
}

// ---- upload ----

class FakeUploader : public LogUploader {
public:
    std::optional<QString> keychainValue;
    std::optional<QString> migratedValue;  // what the migration puts into the keychain
    std::optional<QByteArray> listReply;
    std::optional<QString> createdFolder = QStringLiteral("NEW");
    std::optional<UploadResult> uploadResult = UploadResult{QStringLiteral("file1"), QStringLiteral("n")};
    std::optional<QString> uploadError;

    int migrations = 0;
    int listCalls = 0;
    int createCalls = 0;
    QString listedQuery, listedFields, usedToken;
    QString uploadedPath, uploadedFolder, uploadedContent;
    bool copyExistedDuringUpload = false;

    std::optional<QString> readKeychain(const QString& key) override {
        EXPECT_EQ(key, QStringLiteral("gdrive_access_token"));
        return keychainValue;
    }
    void migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey) override {
        EXPECT_EQ(userDefaultsKey, QStringLiteral("GoogleDriveAccessToken"));
        EXPECT_EQ(keychainKey, QStringLiteral("gdrive_access_token"));
        ++migrations;
        if (migratedValue)
            keychainValue = migratedValue;
    }
    void listFiles(const QString& query, const QString& fields, const QString& token,
                   std::function<void(std::optional<QByteArray>)> completion) override {
        ++listCalls;
        listedQuery = query;
        listedFields = fields;
        usedToken = token;
        completion(listReply);
    }
    void createFolder(const QString& name, const QString& token,
                      std::function<void(std::optional<QString>)> completion) override {
        EXPECT_EQ(name, QStringLiteral("Korvanel_Logs"));
        EXPECT_EQ(token, usedToken);
        ++createCalls;
        completion(createdFolder);
    }
    void uploadFile(const QString& path, const QString& folderId, const QString& token,
                    std::function<void(std::optional<UploadResult>, std::optional<QString>)> completion) override {
        EXPECT_EQ(token, usedToken);
        uploadedPath = path;
        uploadedFolder = folderId;
        QFile f(path);
        copyExistedDuringUpload = f.open(QIODevice::ReadOnly);
        uploadedContent = QString::fromUtf8(f.readAll());
        completion(uploadResult, uploadError);
    }
};

struct UploadOutcome {
    bool ok = false;
    QString message;
    int calls = 0;
};

UploadOutcome send() {
    UploadOutcome out;
    AppLogger::sendLogToGoogleDrive([&out](bool ok, QString message) {
        out.ok = ok;
        out.message = message;
        ++out.calls;
    });
    return out;
}

class AppLoggerUpload : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeUploader>();
        AppLogger::setLogUploader(fake);
        QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1"));
    }
    void TearDown() override {
        AppLogger::setLogUploader(nullptr);
        QCoreApplication::setApplicationVersion(QString());
    }
    std::shared_ptr<FakeUploader> fake;
};

TEST(AppLoggerUploadUnset, withoutDriveClientAsksForLogin) {
    AppLogger::setLogUploader(nullptr);
    const UploadOutcome out = send();
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("Google Drive 로그인이 필요합니다"));
}

TEST_F(AppLoggerUpload, noTokenEvenAfterMigrationStopsBeforeAnyRequest) {
    fake->keychainValue = QString();  // an empty item counts as none
    const UploadOutcome out = send();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("Google Drive 로그인이 필요합니다"));
    EXPECT_EQ(fake->migrations, 1);
    EXPECT_EQ(fake->listCalls, 0);
}

TEST_F(AppLoggerUpload, missingLogFileIsReported) {
    FixedNow now(at(2031, 1, 2, 10, 0, 0, 0));  // nothing logged on that day
    fake->keychainValue = QStringLiteral("tok");
    const UploadOutcome out = send();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("로그 파일이 없습니다"));
    EXPECT_EQ(fake->listCalls, 0);
}

TEST_F(AppLoggerUpload, uploadsACopyNamedAfterHostAddressVersionAndDay) {
    FixedNow now(at(2025, 3, 20, 8, 0, 0, 0));
    fake->migratedValue = QStringLiteral("migrated-token");  // found only after the migration
    fake->listReply = QByteArray(R"({"files":[{"id":"FIRST"},{"id":"SECOND"}]})");
    AppLogger::log(LogCategory::info, QStringLiteral("queued just before the upload"));
    const UploadOutcome out = send();

    const QString address = AppLogger::localIP();
    EXPECT_TRUE(address == QStringLiteral("unknown") ||
                QRegularExpression(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$")).match(address).hasMatch())
        << address.toStdString();
    EXPECT_NE(address, QStringLiteral("127.0.0.1"));
    const QString name = AppLogger::hostLabel() + QLatin1Char('_') + address + QStringLiteral("_v3.2.1_20250320.log");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("로그가 전송되었습니다 (") + name + QLatin1Char(')'));
    EXPECT_EQ(fake->usedToken, QStringLiteral("migrated-token"));
    EXPECT_EQ(fake->listedQuery,
              QStringLiteral("name='Korvanel_Logs' and mimeType='application/vnd.google-apps.folder' and trashed=false"));
    EXPECT_EQ(fake->listedFields, QStringLiteral("files(id)"));
    EXPECT_EQ(fake->createCalls, 0);
    EXPECT_EQ(fake->uploadedFolder, QStringLiteral("FIRST"));
    // The copy sits in the private temporary folder, holds every entry queued so far, and is gone after.
    EXPECT_EQ(QFileInfo(fake->uploadedPath).fileName(), name);
    EXPECT_TRUE(fake->uploadedPath.startsWith(AppPaths::privateTempDir() + QLatin1Char('/')));
    EXPECT_TRUE(fake->copyExistedDuringUpload);
    EXPECT_TRUE(fake->uploadedContent.contains(QLatin1String("queued just before the upload")));
    EXPECT_FALSE(QFileInfo::exists(fake->uploadedPath));
}

TEST_F(AppLoggerUpload, folderSearchRepliesWithoutAnIdCreateTheFolder) {
    FixedNow now(at(2025, 3, 21, 8, 0, 0, 0));
    AppLogger::log(LogCategory::info, QStringLiteral("entry"));
    fake->keychainValue = QStringLiteral("tok");
    const std::optional<QByteArray> replies[] = {
        std::nullopt, QByteArray(), QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"files":[]})"),
        QByteArray(R"({"files":[{"id":5}]})"), QByteArray(R"({"other":1})"),
    };
    int expectedCreates = 0;
    for (const auto& reply : replies) {
        fake->listReply = reply;
        const UploadOutcome out = send();
        ++expectedCreates;
        EXPECT_EQ(fake->createCalls, expectedCreates);
        EXPECT_TRUE(out.ok) << out.message.toStdString();
        EXPECT_EQ(fake->uploadedFolder, QStringLiteral("NEW"));
    }
}

TEST_F(AppLoggerUpload, failuresGiveTheirMessages) {
    FixedNow now(at(2025, 3, 22, 8, 0, 0, 0));
    AppLogger::log(LogCategory::info, QStringLiteral("entry"));
    fake->keychainValue = QStringLiteral("tok");

    fake->createdFolder.reset();
    UploadOutcome out = send();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("로그 폴더 생성 실패"));

    fake->createdFolder = QStringLiteral("NEW");
    fake->uploadResult.reset();
    fake->uploadError = QStringLiteral("네트워크 연결이 끊어졌습니다");
    out = send();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("업로드 실패: 네트워크 연결이 끊어졌습니다"));
    EXPECT_FALSE(QFileInfo::exists(fake->uploadedPath));

    fake->uploadError.reset();
    out = send();
    EXPECT_EQ(out.message, QStringLiteral("업로드 실패: 알 수 없는 오류"));
    EXPECT_EQ(out.calls, 1);
}

}  // namespace
