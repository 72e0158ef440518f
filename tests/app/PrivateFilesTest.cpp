// Everything the application keeps of its own (settings, caches, the event database, logs) is
// readable by its user alone: files 0600 in folders 0700, whatever the umask says.
#include "AppProcess.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>

namespace {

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

TEST(PrivateFiles, EverythingTheApplicationKeepsIsOwnerOnly) {
    AppProcess app;
    const QString shoot = app.path("shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(shoot, spec);
    {
        UserDefaults defaults(app.settingsFile());
        defaults.setString(QStringLiteral("lastFolderPath"), shoot);
        ASSERT_TRUE(defaults.synchronize());
    }
    ASSERT_TRUE(app.start());
    const auto opened = [&](const QJsonObject& s) {
        return s.value(QStringLiteral("folder")).toString() == shoot && s.value(QStringLiteral("photos")).toArray().size() == 3 &&
               s.value(QStringLiteral("settled")).toBool();
    };
    ASSERT_TRUE(app.waitForState(opened));
    app.command("key 3");  // a mark: the settings, the event database, the sidecar
    ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) {
        return s.value(QStringLiteral("settled")).toBool() && QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.xmp"));
    }));
    app.command("key Ctrl+Q");
    ASSERT_TRUE(app.waitForExit());

    for (const char* sub : {"config", "cache", "data", "state"}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(openToOthers(app.path(sub)), QStringList());
    }
    // Something of each kind was made, so the check saw it.
    EXPECT_TRUE(QFileInfo::exists(app.path("cache") + QStringLiteral("/Korvanel/thumbnails")));
    EXPECT_FALSE(QDir(app.path("data") + QStringLiteral("/Korvanel")).isEmpty());
}
