// The application's own files (settings, caches, the event database, logs), with the application
// run as its own process: readable by its user alone, and read safely whatever stands in their
// place.
#include "AppProcess.h"
#include "app/StartupTask.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <sys/stat.h>

namespace {

// A folder of three photos the application opens at start (it had it open last).
QString rememberShoot(AppProcess& app, const QVariantMap& settings = {}) {
    const QString shoot = app.path("shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(shoot, spec);
    app.rememberFolder(shoot, settings);
    return shoot;
}

bool openedWithAllMarksSettled(const QJsonObject& s, const QString& folder) {
    return s.value(QStringLiteral("folder")).toString() == folder && s.value(QStringLiteral("photos")).toArray().size() == 3 &&
           s.value(QStringLiteral("settled")).toBool();
}

// Entries below `root` that others may read or enter, with their modes.
QStringList openToOthers(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if ((st.st_mode & 0077) != 0)
            out << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')).arg(path.mid(root.size()));
    }
    return out;
}

}  // namespace

// Files 0600 in folders 0700, whatever the umask says (the event database used to be 0644 and
// the thumbnail folder was made again 0755). A cache folder chosen in the settings moves none of
// the caches: they stay in the user's cache folder.
TEST(OwnFiles, EverythingTheApplicationKeepsIsOwnerOnly) {
    AppProcess app;
    const QString chosen = app.path("chosen") + QStringLiteral("/Korvanel");
    const QString shoot = rememberShoot(app, {{QStringLiteral("customCachePath"), chosen}});
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) { return openedWithAllMarksSettled(s, shoot); }));
    // A mark on the focused photo: the settings, the event database, the sidecar.
    const QList<QByteArray> marked = app.command("key 3").split(' ');  // "ok <file> <rating> ..."
    ASSERT_GE(marked.size(), 2);
    const QString sidecar = shoot + QLatin1Char('/') + QFileInfo(QString::fromUtf8(marked[1])).completeBaseName() + QStringLiteral(".xmp");
    ASSERT_TRUE(app.waitForState(
        [&](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool() && QFileInfo::exists(sidecar); }));
    app.command("key Ctrl+Q");
    ASSERT_TRUE(app.waitForExit());

    for (const char* sub : {"config", "cache", "data", "state"}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(openToOthers(app.path(sub)), QStringList());
    }
    // Something of each kind was made, so the check saw it.
    EXPECT_TRUE(QFileInfo::exists(app.path("cache") + QStringLiteral("/Korvanel/thumbnails")));
    EXPECT_FALSE(QDir(app.path("data") + QStringLiteral("/Korvanel")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(chosen));
}

// The thumbnail cache's index as a pipe or a link to /dev/zero used to show no photos or stall
// the thumbnails, and quitting then hung. Now it is taken for what it is: no index of ours.
TEST(OwnFiles, AThumbnailIndexThatIsNoFileStallsNothing) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        AppProcess app;
        // The cache is of this version: it is not emptied at start.
        const QString shoot = rememberShoot(app, {{QString::fromLatin1(StartupTask::thumbCacheVersionKey),
                                                   QString::fromLatin1(StartupTask::thumbCacheVersionTag)}});
        const QString cache = app.path("cache") + QStringLiteral("/Korvanel");
        ASSERT_TRUE(QDir().mkpath(cache));
        const QString index = cache + QStringLiteral("/thumbnails.index");
        if (fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
        else ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), index));

        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) { return openedWithAllMarksSettled(s, shoot); }));
        // The thumbnails of the three photos reach the disk cache.
        QElapsedTimer timer;
        timer.start();
        int thumbnails = 0;
        while (timer.elapsed() < 60000 && thumbnails < 3) {
            QDirIterator it(cache + QStringLiteral("/thumbnails"), QDir::Files, QDirIterator::Subdirectories);
            for (thumbnails = 0; it.hasNext(); it.next()) ++thumbnails;
            QThread::msleep(100);
        }
        EXPECT_GE(thumbnails, 3);
        app.command("key Ctrl+Q");
        EXPECT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process().exitCode(), 0);
        const QFileInfo after(index);
        EXPECT_TRUE(!after.exists() || (after.isFile() && !after.isSymLink()));
    }
}
