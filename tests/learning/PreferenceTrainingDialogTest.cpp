#include "learning/PreferenceTrainingDialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(PreferenceTrainingDialog, ByteFormat) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"}, {1'048'576, "1.0 MB"}, {5'500'000, "5.2 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(PreferenceTrainingDialog::byteFormat(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(PreferenceTrainingDialog, TimeAgoInKorean) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const std::pair<qint64, const char*> cases[] = {
        {0, "지금"}, {30, "30초 전"}, {180, "3분 전"}, {7200, "2시간 전"}, {3 * 86400, "3일 전"}, {400 * 86400, "1년 전"}, {-120, "2분 후"}};
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(PreferenceTrainingDialog::timeAgo(now.addSecs(-ago), now), QString::fromUtf8(text)) << ago;
}

TEST(PreferenceTrainingDialog, FolderSourceTakesImagesBelowButNotHiddenOrUnknown) {
    QTemporaryDir dir;
    for (const char* name : {"A.JPG", ".b.jpg", "sub/C.nef", "D.tif", ".hidden/E.jpg", "notes.txt"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList found = PreferenceTrainingDialog::collectImages(dir.path());
    found.sort();
    EXPECT_EQ(found, (QStringList{dir.filePath("A.JPG"), dir.filePath("sub/C.nef")}));
    EXPECT_EQ(PreferenceTrainingDialog::collectImages(dir.path(), 1).size(), 1);
}

}  // namespace
