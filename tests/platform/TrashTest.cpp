#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// Under the test root, so the file and the test's XDG data folder share one file system.
QString makeDir() {
    static int n = 0;
    const QString dir = QString::fromLocal8Bit(qgetenv("KORVANEL_TEST_ROOT")) + QString("/trash-case-%1").arg(++n);
    QDir().mkpath(dir);
    return dir;
}

void writeFileTrash(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(Trash, MoveAndRestoreRoundTrip) {
    const QString dir = makeDir();
    const QString photo = dir + "/IMG_0001.JPG";
    writeFileTrash(photo, "jpeg bytes");

    QString error;
    const auto inTrash = Trash::moveToTrash(photo, &error);
    ASSERT_TRUE(inTrash.has_value()) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(photo));
    EXPECT_TRUE(inTrash->startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash/files/"))
        << inTrash->toStdString();
    const QString info = Trash::infoPathFor(*inTrash);
    EXPECT_TRUE(QFileInfo::exists(info)) << info.toStdString();
    EXPECT_TRUE(readFile(info).contains("Path="));

    ASSERT_TRUE(Trash::restore(*inTrash, photo, &error)) << error.toStdString();
    EXPECT_EQ(readFile(photo), QByteArray("jpeg bytes"));
    EXPECT_FALSE(QFileInfo::exists(*inTrash));
    EXPECT_FALSE(QFileInfo::exists(info));
}

TEST(Trash, SameNameTwiceGetsTwoTrashEntries) {
    const QString dir = makeDir();
    const QString photo = dir + "/same.jpg";
    writeFileTrash(photo, "first");
    const auto first = Trash::moveToTrash(photo);
    writeFileTrash(photo, "second");
    const auto second = Trash::moveToTrash(photo);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFile(*first), QByteArray("first"));
    EXPECT_EQ(readFile(*second), QByteArray("second"));
}

TEST(Trash, RestoreNeverOverwrites) {
    const QString dir = makeDir();
    const QString photo = dir + "/a.jpg";
    writeFileTrash(photo, "old");
    const auto inTrash = Trash::moveToTrash(photo);
    ASSERT_TRUE(inTrash);

    struct Case {
        const char* what;
        std::function<void()> occupy;
    };
    const Case cases[] = {
        {"regular file", [&] { writeFileTrash(photo, "new"); }},
        {"dangling link", [&] { QFile::link(dir + "/nowhere", photo); }},
    };
    for (const Case& c : cases) {
        c.occupy();
        QString error;
        EXPECT_FALSE(Trash::restore(*inTrash, photo, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(readFile(*inTrash), QByteArray("old")) << c.what;
        EXPECT_TRUE(QFileInfo::exists(Trash::infoPathFor(*inTrash))) << c.what;
        QFile::remove(photo);
    }
    if (QFileInfo(photo).isSymLink())
        QFile::remove(photo);
    EXPECT_TRUE(Trash::restore(*inTrash, photo));
    EXPECT_EQ(readFile(photo), QByteArray("old"));
}

TEST(Trash, FoldersAndMissingParentsAndFailures) {
    const QString dir = makeDir();
    const QString folder = dir + "/shoot";
    QDir().mkpath(folder);
    writeFileTrash(folder + "/x.jpg", "x");
    const auto inTrash = Trash::moveToTrash(folder);
    ASSERT_TRUE(inTrash);
    // The original folder's parent vanished meanwhile: it is made again.
    const QString elsewhere = dir + "/gone/again/shoot";
    ASSERT_TRUE(Trash::restore(*inTrash, elsewhere));
    EXPECT_EQ(readFile(elsewhere + "/x.jpg"), QByteArray("x"));

    QString error;
    EXPECT_FALSE(Trash::moveToTrash(dir + "/missing.jpg", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Trash::restore(*inTrash, dir + "/back", &error));  // already restored
    EXPECT_TRUE(Trash::infoPathFor(dir + "/plain.jpg").isEmpty());
}
