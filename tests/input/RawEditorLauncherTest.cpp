#include "input/RawEditorLauncher.h"

#include "input/InputFixture.h"
#include "input/OpenWith.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Launch {
    QString program;
    QStringList args;
};

class RawEditorLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No desktop entries and no opener but the ones the test makes.
        oldDataDirs = qgetenv("XDG_DATA_DIRS");
        // The type database stays reachable, no system application is.
        QDir().mkpath(fx.dir.filePath(QStringLiteral("types")));
        QFile::link(QStringLiteral("/usr/share/mime"), fx.dir.filePath(QStringLiteral("types/mime")));
        qputenv("XDG_DATA_DIRS", fx.dir.filePath(QStringLiteral("types")).toLocal8Bit());
        OpenWith::setLauncherForTesting([this](const QString& program, const QStringList& args) -> std::optional<QString> {
            launches.append({program, args});
            return failure;
        });
    }
    void TearDown() override {
        OpenWith::setLauncherForTesting({});
        qputenv("XDG_DATA_DIRS", oldDataDirs);
    }
    PhotoItem entry(const QString& primary, std::optional<QString> raw = std::nullopt, bool folder = false) {
        PhotoItem p;
        p.jpgURL = fx.folder() + QLatin1Char('/') + primary;
        if (raw) p.rawURL = fx.folder() + QLatin1Char('/') + *raw;
        p.isFolder = folder;
        return p;
    }
    QString makeEditor() {
        const QString program = fx.dir.filePath(QStringLiteral("raw-editor"));
        QFile f(program);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString desktop = fx.dir.filePath(QStringLiteral("editor.desktop"));
        QFile d(desktop);
        EXPECT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Develop\nExec=\"%1\" --import %F\n")
                    .arg(program).toUtf8());
        return desktop;
    }

    InputFixture fx;
    QByteArray oldDataDirs;
    QList<Launch> launches;
    std::optional<QString> failure;
};

TEST_F(RawEditorLauncherTest, RawFileOfEachKindOfEntry) {
    struct Case {
        const char* what;
        PhotoItem item;
        std::optional<QString> raw;
    };
    const QString f = fx.folder() + QLatin1Char('/');
    const Case cases[] = {
        {"pair gives its RAW", entry("A.JPG", QStringLiteral("A.CR2")), f + "A.CR2"},
        {"JPG alone gives nothing", entry("B.JPG"), std::nullopt},
        {"RAW alone gives itself", entry("C.nef"), f + "C.nef"},
        {"upper-case RAW extension", entry("D.ARW"), f + "D.ARW"},
        {"other image gives nothing", entry("E.png"), std::nullopt},
        {"folder gives nothing", entry("sub.CR2", std::nullopt, true), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RawEditorLauncher::rawFileOf(c.item), c.raw) << c.what;
}

TEST_F(RawEditorLauncherTest, JpegsOnlyWarnAndOpenNothing) {
    const QList<QUuid> ids = fx.load({0, 0});
    const QSet<QUuid> set{ids[0], ids[1], fx.folderID, QUuid::createUuid()};
    EXPECT_FALSE(RawEditorLauncher::hasAnyRAW(*fx.store, set));
    EXPECT_FALSE(RawEditorLauncher::hasAnyRAW(*fx.store, {}));
    RawEditorLauncher::openInRawEditor(*fx.store, set);
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("⚠️ 선택에 RAW 파일이 없습니다"));
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(RawEditorLauncherTest, ChosenEditorGetsAllRawFilesInOneLaunch) {
    const QList<QUuid> ids = fx.load({0, 0, 0});
    fx.store->updatePhoto(ids[0], [&](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
    fx.store->updatePhoto(ids[1], [&](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
    const QSet<QUuid> set{ids[0], ids[1], ids[2]};
    EXPECT_TRUE(RawEditorLauncher::hasAnyRAW(*fx.store, set));

    RawEditorLauncher::setEditorPath(*fx.defaults, makeEditor());
    RawEditorLauncher::openInRawEditor(*fx.store, set);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, fx.dir.filePath(QStringLiteral("raw-editor")));
    ASSERT_EQ(launches[0].args.size(), 3);
    EXPECT_EQ(launches[0].args[0], QStringLiteral("--import"));
    QStringList files = launches[0].args.mid(1);
    files.sort();
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("A.CR2")) && files[1].endsWith(QStringLiteral("B.CR2")));
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("📷 2장 → Develop"));

    failure = QStringLiteral("No such file");
    RawEditorLauncher::openInRawEditor(*fx.store, set);
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("⚠️ RAW 편집기 열기 실패: No such file"));

    // An editor that was uninstalled since it was chosen.
    RawEditorLauncher::setEditorPath(*fx.defaults, fx.dir.filePath(QStringLiteral("gone.desktop")));
    launches.clear();
    RawEditorLauncher::openInRawEditor(*fx.store, set);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(fx.store->toastMessage->startsWith(QStringLiteral("⚠️ RAW 편집기 열기 실패: ")));
}

TEST_F(RawEditorLauncherTest, WithoutEditorEachRawOpensWithItsDefaultApplication) {
    // A default application registered for the RAW type.
    const QString apps = fx.dir.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(apps);
    qputenv("XDG_DATA_DIRS",
            (fx.dir.filePath(QStringLiteral("data")) + QLatin1Char(':') + fx.dir.filePath(QStringLiteral("types"))).toLocal8Bit());
    const QString program = QFileInfo(makeEditor()).absolutePath() + QStringLiteral("/raw-editor");
    QFile d(apps + QStringLiteral("/viewer.desktop"));
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 %f\nMimeType=image/x-canon-cr2;\n")
                .arg(program).toUtf8());
    d.close();

    const QList<QUuid> ids = fx.load({0, 0, 0});
    QSet<QUuid> set;
    for (const QUuid& id : ids) {
        fx.store->updatePhoto(id, [&](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
        set.insert(id);
    }
    RawEditorLauncher::setEditorPath(*fx.defaults, std::nullopt);
    RawEditorLauncher::openInRawEditor(*fx.store, set);
    ASSERT_EQ(launches.size(), 3);
    for (const Launch& l : launches) {
        EXPECT_EQ(l.program, program);
        ASSERT_EQ(l.args.size(), 1);
        EXPECT_TRUE(l.args[0].endsWith(QStringLiteral(".CR2")));
    }
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("📷 3장 기본 앱으로 열기 (RAW 편집기 미설정)"));
}

} // namespace
