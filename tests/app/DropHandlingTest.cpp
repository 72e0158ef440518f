#include "app/DropHandling.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(DropHandling, FoldersAreDirectoriesOnDiskWhateverTheUrlLooksLike) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("shoot"));
    QFile photo(root.filePath("a.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    const QString folder = root.filePath("shoot");

    const QList<QUrl> urls = {
        QUrl::fromLocalFile(folder),                 // no trailing slash, still a folder
        QUrl::fromLocalFile(root.filePath("a.jpg")), // a file is ignored
        QUrl::fromLocalFile(root.filePath("missing/")), // ends in a slash but does not exist
        QUrl("https://example.invalid/dir/"),
        QUrl::fromLocalFile(root.path() + "/"),
    };
    EXPECT_EQ(DropHandling::droppedFolders(urls), (QStringList{folder, QDir(root.path()).absolutePath()}));
    EXPECT_TRUE(DropHandling::droppedFolders(QList<QUrl>{}).isEmpty());
}
