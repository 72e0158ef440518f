// The folders the application remembers are the person's own: archives opened through the
// window unpack into folders of the application's that go away, and those are never kept among
// the recent folders (entries a former run left there are dropped), and going back through the
// history passes over one that has gone instead of asking for it.
#include "ComposedApp.h"
#include "folders/ZipArchiveService.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>


namespace {

// A ZIP of two small JPEGs.
void writeZipRecentFolders(const QString& file, const QString& scratch) {
    QList<QPair<QByteArray, QByteArray>> files;
    for (const char* name : {"A_0001.JPG", "A_0002.JPG"}) {
        const QString path = scratch + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(Fixtures::writeJpeg(path));
        files.append({name, Fixtures::readBytes(path)});
    }
    ASSERT_TRUE(Fixtures::writeZip(file, files));
}

// A folder inside the application's own place for unpacked archives.
bool unpacked(const QString& path) { return path.startsWith(ZipArchiveService::defaultParentDir() + QLatin1Char('/')); }

QStringList storedRecent() {
    return UserDefaults::standard().stringArray(QStringLiteral("recentFolders")).value_or(QStringList());
}

}  // namespace

TEST(RecentFolders, UnpackedArchivesAreNeverKeptAndAGoneOneIsPassedOverGoingBack) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("Shoot"));
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    Fixtures::makeFolder(shoot, spec);
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    QDir().mkpath(scratch);
    const QString first = dir.filePath(QStringLiteral("first.zip"));
    const QString second = dir.filePath(QStringLiteral("second.zip"));
    writeZipRecentFolders(first, scratch);
    writeZipRecentFolders(second, scratch);
    // What a former run left: an unpack folder long gone, among the person's folders.
    const QString earlier = dir.filePath(QStringLiteral("Earlier"));
    QDir().mkpath(earlier);
    const QString gone = ZipArchiveService::defaultParentDir() + QStringLiteral("/") + ZipArchiveService::unpackFolderPrefix() +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    UserDefaults::standard().setStringArray(QStringLiteral("recentFolders"), {gone, earlier});

    // Any file panel the window would put up is noted and closed.
    int panels = 0;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            ++panels;
            panel->reject();
        }
    });
    guard.start(20);

    ComposedApp app(shoot, 2, QSize(1440, 900));
    QString last;
    for (const QString& zip : {first, second}) {
        app.window.chooseZipFile = [zip] { return std::optional<QString>(zip); };
        ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("파일"), QStringLiteral("ZIP 파일 열기...")));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto open = app.store().folderURL();
            return open && *open != last && unpacked(*open) && app.store().photoCount() == 2 &&
                   !app.store().isLoading();
        }, 20000));
        last = *app.store().folderURL();
    }
    // The first archive's folder went when the second was unpacked.
    ASSERT_EQ(QDir(ZipArchiveService::defaultParentDir()).entryList({ZipArchiveService::unpackFolderPrefix() + "*"}, QDir::Dirs).size(), 1);

    // Back (the mouse's back button) from the second archive: over the first, to the shoot.
    QTest::mouseClick(app.grid()->viewport(), Qt::BackButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == shoot && !app.store().isLoading(); }, 20000))
        << app.store().folderURL().value_or(QString()).toStdString();
    EXPECT_EQ(panels, 0);

    // The recent folders: the shoot and the earlier folder, no unpack folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedRecent().value(0) == shoot; }, 20000)) << storedRecent().join(", ").toStdString();
    EXPECT_EQ(storedRecent(), (QStringList{shoot, earlier}));
    UserDefaults::standard().removeObject(QStringLiteral("recentFolders"));
}
