// The settings file when it cannot be used or written, with the application run as its own
// process: it ends normally, and what happened is said once in a box, with where the old file went.
#include "AppProcess.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts of the boxes on screen, once there is one (empty when none came in time).
QStringList waitForMessages(AppProcess& app) {
    QStringList texts;
    app.waitForState([&](const QJsonObject& state) {
        for (const QJsonValue v : state.value(QStringLiteral("messages")).toArray()) texts << v.toString();
        return !texts.isEmpty();
    });
    return texts;
}

// Closes the box and quits with the keys; true when the application then ends normally.
bool quitWithKeys(AppProcess& app) {
    app.command("key Escape");
    app.command("key Ctrl+Q");
    return app.waitForExit() && app.process().exitStatus() == QProcess::NormalExit && app.process().exitCode() == 0;
}

}  // namespace

// A settings folder that cannot be written (here a file stands where it would be made): quitting
// used to crash in the static destructors every time. Now the failure is said and the
// application ends normally.
TEST(SettingsTrouble, QuitEndsNormallyWhenTheSettingsCannotBeWritten) {
    AppProcess app;
    ASSERT_TRUE(Fixtures::writeText(app.path("config") + QStringLiteral("/Korvanel"), "not a folder"));
    ASSERT_TRUE(app.start());
    const QStringList messages = waitForMessages(app);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("설정을 저장할 수 없습니다"))) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains(app.settingsFile()));
    EXPECT_TRUE(quitWithKeys(app)) << "exit status " << app.process().exitStatus() << ", code " << app.process().exitCode();
}

// A settings file that cannot be used is moved aside whole, the application starts with its
// defaults and says so with the place of the old file, and this session's settings are saved.
TEST(SettingsTrouble, AnUnusableSettingsFileIsSetAsideAndSaid) {
    enum class Kind { malformed, huge, fifo, device, folder };
    struct Case {
        const char* what;
        Kind kind;
        const char* opening;  // how the box begins
    };
    const QList<Case> cases{
        {"malformed", Kind::malformed, "설정 파일의 형식이 잘못되어"},
        {"over 64 MiB", Kind::huge, "설정 파일이 너무 커서"},
        {"a FIFO", Kind::fifo, "설정 파일 자리에 일반 파일이 아닌 것이 있어"},
        {"a link to /dev/zero", Kind::device, "설정 파일 자리에 일반 파일이 아닌 것이 있어"},
        {"a folder", Kind::folder, "설정 파일 자리에 일반 파일이 아닌 것이 있어"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppProcess app;
        const QString file = app.settingsFile();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        const QByteArray native = QFile::encodeName(file);
        switch (c.kind) {
        case Kind::malformed: ASSERT_TRUE(Fixtures::writeText(file, R"({"lastFolderPath": "/x", )")); break;
        case Kind::huge:
            ASSERT_TRUE(Fixtures::writeText(file, "{\"k\": \"" + QByteArray(65 * 1024 * 1024, 'x') + "\"}"));
            break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); break;
        case Kind::device: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file)); break;
        case Kind::folder: ASSERT_TRUE(QDir().mkpath(file)); break;
        }
        struct stat original {};
        ASSERT_EQ(::lstat(native.constData(), &original), 0);

        ASSERT_TRUE(app.start());
        const QStringList messages = waitForMessages(app);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(QString::fromUtf8(c.opening))) << messages.first().toStdString();
        const QStringList aside = QDir(QFileInfo(file).path())
                                      .entryList({QStringLiteral("defaults.json.bad-*")},
                                                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        ASSERT_EQ(aside.size(), 1);
        const QString kept = QFileInfo(file).path() + QLatin1Char('/') + aside.first();
        EXPECT_TRUE(messages.first().contains(kept)) << messages.first().toStdString();
        struct stat moved {};
        ASSERT_EQ(::lstat(QFile::encodeName(kept).constData(), &moved), 0);
        EXPECT_EQ(moved.st_mode & S_IFMT, original.st_mode & S_IFMT);
        EXPECT_EQ(moved.st_size, original.st_size);

        EXPECT_TRUE(quitWithKeys(app));
        // This session's settings were saved in a new file.
        const QFileInfo saved(file);
        EXPECT_TRUE(saved.isFile() && !saved.isSymLink());
        EXPECT_TRUE(Fixtures::readBytes(file).contains("AppleShowScrollBars"));
    }
}
