// Each remembered folder's marks live in records of their own beside the settings file. Through
// the real window: a save writes the records of the folder whose marks changed and leaves every
// other folder's records as they are on disk, and marks saved folder by folder all come back.
// The two folders hold different numbers of photos: a folder counts as open once the list has
// its number of photos.
#include "MarksApp.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>

using MarksTest::App;
using MarksTest::makeShoot;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record files that hold `folder`'s members (file name -> bytes on disk).
QHash<QString, QByteArray> recordsOf(const QString& folder) {
    QHash<QString, QByteArray> out;
    const QDir dir(UserDefaults::standard().recordsFolder());
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QByteArray bytes = readAll(dir.filePath(name));
        if (QJsonDocument::fromJson(bytes).object().value(QStringLiteral("member")).toString() == folder)
            out.insert(name, bytes);
    }
    return out;
}

// A photo's rating as a new run of the application finds it in the settings on disk.
int ratingOnDisk(const QString& folder, const QString& base) {
    return MarksTest::storedMember(StoredMarks::ratingsKey, folder).value(base).toInt();
}

}  // namespace

// Rated in A, then in B, each save touching one folder: after a restart the settings hold both,
// and with the selection files and sidecars gone the window still shows both from them.
TEST(FolderRecords, MarksOfEachFolderSurviveARestartAfterSavesOfOneFolderEach) {
    QTemporaryDir dir;
    const QString a = makeShoot(dir.filePath(QStringLiteral("a")), 3);
    const QString b = makeShoot(dir.filePath(QStringLiteral("b")), 4);
    {
        App app;
        ASSERT_TRUE(app.open(a, 3));
        app.press(QStringLiteral("IMG_0001"), Qt::Key_3);
        ASSERT_TRUE(app.open(b, 4));  // leaving A saves its mark
        QTRY_VERIFY_WITH_TIMEOUT(ratingOnDisk(a, QStringLiteral("IMG_0001")) == 3, 30000);
        app.press(QStringLiteral("IMG_0002"), Qt::Key_4);
        QTRY_VERIFY_WITH_TIMEOUT(ratingOnDisk(b, QStringLiteral("IMG_0002")) == 4, 30000);
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(ratingOnDisk(a, QStringLiteral("IMG_0001")), 3);
    EXPECT_EQ(ratingOnDisk(b, QStringLiteral("IMG_0002")), 4);

    for (const QString& folder : {a, b}) {
        ASSERT_TRUE(QFile::remove(SelectionBackupFile::filePath(folder)));
        for (const QString& sidecar : QDir(folder).entryList({QStringLiteral("*.xmp")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + sidecar));
    }
    App app;
    ASSERT_TRUE(app.open(a, 3));
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 3);
    ASSERT_TRUE(app.open(b, 4));
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0002"))->rating, 4);
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 0);
}

// With A and B both remembered, a star in A writes A's records; B's records are neither written
// (no write reaches the file layer) nor changed on disk.
TEST(FolderRecords, ASaveAfterAMarkInOneFolderLeavesTheOtherFoldersRecords) {
    QTemporaryDir dir;
    const QString a = makeShoot(dir.filePath(QStringLiteral("a")), 3);
    const QString b = makeShoot(dir.filePath(QStringLiteral("b")), 4);
    App app;
    ASSERT_TRUE(app.open(b, 4));
    app.press(QStringLiteral("IMG_0001"), Qt::Key_2);
    ASSERT_TRUE(app.open(a, 3));
    QTRY_VERIFY_WITH_TIMEOUT(ratingOnDisk(b, QStringLiteral("IMG_0001")) == 2, 30000);
    ASSERT_TRUE(app.settle());
    const QHash<QString, QByteArray> before = recordsOf(b);
    ASSERT_FALSE(before.isEmpty());
    const QHash<QString, QByteArray> aBefore = recordsOf(a);

    static std::atomic<int> writesToB{0};
    writesToB = 0;
    const QStringList names = before.keys();
    AtomicFile::setFaultHookForTesting([names](AtomicFile::Step step, const QString& target) {
        if (step == AtomicFile::Step::create)
            for (const QString& name : names)
                if (target.endsWith(QLatin1Char('/') + name)) ++writesToB;
        return 0;
    });
    app.press(QStringLiteral("IMG_0002"), Qt::Key_5);
    QTRY_VERIFY_WITH_TIMEOUT(ratingOnDisk(a, QStringLiteral("IMG_0002")) == 5, 30000);
    ASSERT_TRUE(app.settle());
    AtomicFile::setFaultHookForTesting({});

    EXPECT_EQ(writesToB.load(), 0);
    EXPECT_EQ(recordsOf(b), before);
    EXPECT_NE(recordsOf(a), aBefore);
    EXPECT_EQ(ratingOnDisk(b, QStringLiteral("IMG_0001")), 2);
}
