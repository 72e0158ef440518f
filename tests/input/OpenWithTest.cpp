#include "input/OpenWith.h"

#include "input/OpenWithChooserDialog.h"
#include "input/RawEditorLauncher.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Desktop entries and mimeapps.list files in throw-away XDG folders.
class OpenWithTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"})
            saved.append({var, qgetenv(var)});
        qputenv("XDG_DATA_HOME", path("home-data").toLocal8Bit());
        // The type database stays reachable, no system application is.
        QDir().mkpath(path(QStringLiteral("types")));
        QFile::link(QStringLiteral("/usr/share/mime"), path(QStringLiteral("types/mime")));
        qputenv("XDG_DATA_DIRS",
                (path("sys-data") + QLatin1Char(':') + path("vendor-data") + QLatin1Char(':') + path("types")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", path("sys-config").toLocal8Bit());
        qputenv("XDG_CURRENT_DESKTOP", "TEST");
        viewer = program("viewer");
        OpenWith::setLauncherForTesting([this](const QString& p, const QStringList& args) -> std::optional<QString> {
            launches.append(QStringList{p} + args);
            return std::nullopt;
        });
    }
    void TearDown() override {
        OpenWith::setLauncherForTesting({});
        for (const auto& [var, value] : saved) qputenv(var, value);
    }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    void write(const QString& rel, const QString& text) {
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString program(const QString& name) {
        write(QStringLiteral("bin/") + name, QStringLiteral("#!/bin/sh\n"));
        QFile::setPermissions(path(QStringLiteral("bin/") + name),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path(QStringLiteral("bin/") + name);
    }
    void entry(const QString& rel, const QString& name, const QString& mime, const QString& extra = {}) {
        write(rel, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nMimeType=%3\n%4")
                       .arg(name, viewer, mime, extra));
    }
    static QStringList names(const QList<OpenWith::Application>& apps) {
        QStringList out;
        for (const auto& a : apps) out << a.name;
        return out;
    }

    QTemporaryDir dir;
    QList<QPair<const char*, QByteArray>> saved;
    QString viewer;
    QList<QStringList> launches;
};

TEST_F(OpenWithTest, ExecLinesBecomeArgumentVectors) {
    struct Case {
        const char* exec;
        QStringList files;
        QList<QStringList> expect;  // after the program
    };
    const QString a = QStringLiteral("/p/a b.jpg");
    const QString b = QStringLiteral("/p/$(rm -rf ~).jpg");
    const Case cases[] = {
        {"%f", {a, b}, {{a}, {b}}},                                   // one launch per file
        {"--new %F", {a, b}, {{"--new", a, b}}},                      // all at once
        {"%U --x", {a}, {{a, "--x"}}},
        {"--file=%u", {a}, {{"--file=" + a}}},
        {"%i %c %k -q %f", {a}, {{"-q", a}}},                         // other codes dropped
        {"\"--title=a \\\"b\\\"\" 100%% %f", {a}, {{"--title=a \"b\"", "100%", a}}},
        {"", {a}, {{a}}},                                             // no code: the file is appended
    };
    for (const Case& c : cases) {
        const auto split = OpenWith::splitExec(viewer + QLatin1Char(' ') + QString::fromUtf8(c.exec));
        ASSERT_TRUE(split) << c.exec;
        OpenWith::Application app;
        app.exec = *split;
        QList<QStringList> expect;
        for (const QStringList& args : c.expect) expect << (QStringList{viewer} + args);
        EXPECT_EQ(OpenWith::commandsFor(app, c.files), expect) << c.exec;
    }
    EXPECT_FALSE(OpenWith::splitExec(QStringLiteral("viewer \"unclosed %f")));
    // A program that is not there starts nothing.
    OpenWith::Application missing;
    missing.exec = {path(QStringLiteral("bin/absent")), QStringLiteral("%f")};
    EXPECT_TRUE(OpenWith::commandsFor(missing, {a}).isEmpty());
    EXPECT_TRUE(OpenWith::open(missing, {a}).has_value());
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(OpenWithTest, RegisteredApplicationsDefaultFirst) {
    entry(QStringLiteral("sys-data/applications/gallery.desktop"), QStringLiteral("Gallery"), QStringLiteral("image/jpeg;"));
    entry(QStringLiteral("sys-data/applications/paint.desktop"), QStringLiteral("Paint"), QStringLiteral("image/jpeg;image/png;"));
    entry(QStringLiteral("sys-data/applications/sub/tool.desktop"), QStringLiteral("Tool"), QStringLiteral("image/jpeg;"));
    entry(QStringLiteral("sys-data/applications/helper.desktop"), QStringLiteral("Helper"), QStringLiteral("image/jpeg;"),
          QStringLiteral("NoDisplay=true\n"));
    entry(QStringLiteral("sys-data/applications/gone.desktop"), QStringLiteral("Gone"), QStringLiteral("image/jpeg;"),
          QStringLiteral("Hidden=true\n"));
    entry(QStringLiteral("sys-data/applications/text.desktop"), QStringLiteral("Text"), QStringLiteral("text/plain;"));
    // The user's copy of an entry hides the system one of the same id.
    entry(QStringLiteral("home-data/applications/paint.desktop"), QStringLiteral("My Paint"), QStringLiteral("image/jpeg;"));
    entry(QStringLiteral("vendor-data/applications/gallery.desktop"), QStringLiteral("Old Gallery"), QStringLiteral("image/jpeg;"));
    write(QStringLiteral("config/mimeapps.list"),
          QStringLiteral("[Default Applications]\nimage/jpeg=missing.desktop;sub-tool.desktop;\n"
                         "[Removed Associations]\nimage/jpeg=gallery.desktop;\n"));

    const QString photo = path(QStringLiteral("shot.jpg"));
    EXPECT_EQ(names(OpenWith::applicationsFor(photo)), (QStringList{"Tool", "My Paint"}));
    EXPECT_EQ(OpenWith::defaultApplicationFor(photo)->id, QStringLiteral("sub-tool.desktop"));
    EXPECT_TRUE(OpenWith::applicationsFor(path(QStringLiteral("clip.xyz-unknown"))).isEmpty());

    // A desktop-specific list comes before the general one.
    write(QStringLiteral("config/test-mimeapps.list"),
          QStringLiteral("[Default Applications]\nimage/jpeg=helper.desktop\n"
                         "[Added Associations]\nimage/jpeg=text.desktop;\n"));
    EXPECT_EQ(names(OpenWith::applicationsFor(photo)), (QStringList{"Helper", "Text", "My Paint", "Tool"}));

    ASSERT_TRUE(OpenWith::openWithDefault(photo));
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0], (QStringList{viewer, photo}));
}

TEST_F(OpenWithTest, ChosenDesktopFileOrProgram) {
    write(QStringLiteral("picked.desktop"),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=Picked\nName[ko]=고른 앱\nExec=%1 --open %U\n"
                         "[Desktop Action New]\nExec=other\n").arg(viewer));
    write(QStringLiteral("link.desktop"), QStringLiteral("[Desktop Entry]\nType=Link\nURL=https://example.org\n"));
    write(QStringLiteral("broken.desktop"),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=B\nExec=x\nTryExec=%1\n").arg(path("bin/absent")));
    write(QStringLiteral("plain.txt"), QStringLiteral("not a program"));

    const auto picked = OpenWith::applicationFromPath(path(QStringLiteral("picked.desktop")));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->exec, (QStringList{viewer, "--open", "%U"}));
    EXPECT_FALSE(OpenWith::applicationFromPath(path(QStringLiteral("link.desktop"))));
    EXPECT_FALSE(OpenWith::applicationFromPath(path(QStringLiteral("broken.desktop"))));
    EXPECT_FALSE(OpenWith::applicationFromPath(path(QStringLiteral("plain.txt"))));
    EXPECT_FALSE(OpenWith::applicationFromPath(path(QStringLiteral("nothing-here"))));

    const auto bare = OpenWith::applicationFromPath(viewer);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(OpenWith::open(*bare, {QStringLiteral("/p/x.jpg")}).has_value());
    EXPECT_EQ(launches.last(), (QStringList{viewer, "/p/x.jpg"}));
}

TEST_F(OpenWithTest, RawEditorSettingKeepsOnlyWhatCanStart) {
    UserDefaults defaults(path(QStringLiteral("defaults.json")));
    write(QStringLiteral("editor.desktop"),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=Develop\nExec=%1 %F\n").arg(viewer));
    OpenWithChooserDialog dialog(defaults);
    EXPECT_FALSE(dialog.clearButton()->isEnabled());

    std::optional<QString> picked = path(QStringLiteral("plain-missing.desktop"));
    dialog.pickFile = [&] { return picked; };
    dialog.chooseButton()->click();
    EXPECT_FALSE(RawEditorLauncher::editorPath(defaults));

    picked = path(QStringLiteral("editor.desktop"));
    dialog.chooseButton()->click();
    EXPECT_EQ(RawEditorLauncher::editorPath(defaults), picked);
    EXPECT_EQ(defaults.string(QStringLiteral("rawEditorApplication")), picked);
    EXPECT_TRUE(dialog.currentLabel()->text().startsWith(QStringLiteral("Develop")));

    dialog.clearButton()->click();
    EXPECT_FALSE(defaults.contains(QStringLiteral("rawEditorApplication")));
}

} // namespace
