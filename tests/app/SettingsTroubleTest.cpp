// The settings file when it cannot be used or written, with the application run as its own
// process (or composed in this one where the writer's failure is injected): it ends normally, and
// what happened is said once in a box, with the file or where the old file went.
#include "AppProcess.h"
#include "ComposedApp.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QTemporaryDir>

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

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The boxes the window shows, by their text.
QStringList boxTexts(MainWindow& window) {
    QStringList out;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) out << box->text();
    return out;
}

}  // namespace

// A settings folder its owner made read-only (0555) used to be made 0700 again and written; the
// other folders of the application too. Now they are only closed to others (0500), and what cannot be
// written there is said in the box with the settings file. A full disk under the settings used to
// be said only by a passing toast that named neither; now it gets the same box. (The system's
// refusal is made at the writer: a process of root writes into a read-only folder.)
TEST(SettingsTrouble, AReadOnlyOrFullSettingsFolderIsSaidInTheBoxWithTheFile) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    const QString config = AppPaths::configDir();
    const QStringList folders{config, AppPaths::dataDir(), AppPaths::cacheDir()};
    const QString file = UserDefaults::standard().filePath();
    ASSERT_TRUE(file.startsWith(config + QLatin1Char('/')));
    const struct {
        const char* what;
        bool readOnly;
        const char* reason;
    } cases[] = {{"read-only folders", true, "권한이 없습니다"}, {"a full disk", false, "디스크 공간이 부족합니다"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shoot = dir.filePath(QString::fromUtf8(c.what));  // a folder not opened before
        Fixtures::makeFolder(shoot, spec);
        if (c.readOnly)
            for (const QString& f : folders) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0555), 0);
        AtomicFile::setFaultHookForTesting([&](AtomicFile::Step step, const QString& target) {
            if (!target.startsWith(config + QLatin1Char('/'))) return 0;
            if (c.readOnly)  // what the system says to an owner without the write bit
                return step == AtomicFile::Step::create && (modeOf(QFileInfo(target).path()) & S_IWUSR) == 0 ? EACCES : 0;
            return step == AtomicFile::Step::write ? ENOSPC : 0;
        });
        {
            ComposedApp app(shoot, 2);  // the folder opened goes into the settings
            const QString said = QStringLiteral("설정을 저장할 수 없습니다(%1): %2").arg(QString::fromUtf8(c.reason), file);
            EXPECT_TRUE(QTest::qWaitFor([&] { return boxTexts(app.window).contains(said); }, 10000))
                << boxTexts(app.window).join(" / ").toStdString();
            EXPECT_EQ(app.toastsWith(AtomicFile::diskFullMessage()), 0);
            if (c.readOnly)
                for (const QString& f : folders) EXPECT_EQ(modeOf(f), 0500u) << f.toStdString();  // closed to others only
        }
        AtomicFile::setFaultHookForTesting({});
        for (const QString& f : folders) ::chmod(QFile::encodeName(f).constData(), 0700);
        EXPECT_TRUE(UserDefaults::standard().synchronize());  // written again: a new failure is said again
    }
}
