#include "selection/SelectionBackupImportDialog.h"

#include "platform/NotificationCenter.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

class SelectionBackupImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.services.saveRatings = [this] { ++saves; };
        fx.make().folderURL = fx.folderPath();
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("ImportSelectionBackupFailed"), Delivery::Direct, [this](const Notification&) { ++failures; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }
    QString write(const QByteArray& json) {
        const QString path = fx.dir.filePath(QStringLiteral("backup.json"));
        EXPECT_TRUE(Fixtures::writeText(path, json));
        return path;
    }

    SelectionFixture fx;
    int saves = 0;
    int failures = 0;
    ObserverToken token = 0;
};

TEST_F(SelectionBackupImportTest, ShowsTheSummaryAndAppliesByBaseName) {
    PhotoItem a = fx.photo(QStringLiteral("A.JPG"), 1);
    PhotoItem b = fx.photo(QStringLiteral("B.JPG"));
    b.isSpacePicked = true;
    b.colorLabel = ColorLabel::red;
    fx.store->photos = QList<PhotoItem>{a, b};
    QString shown;
    const bool posted = SelectionBackupImport::importFile(
        write(R"({"folder":"\/other\/place","ratings":{"A":4,"B":0},"spPicks":{"B":false},"colorLabels":{"B":"없음"}})"),
        [&](const QString& text) {
            shown = text;
            return true;
        });
    EXPECT_TRUE(posted);
    EXPECT_EQ(shown, QStringLiteral("원본 폴더: /other/place\n\n별점 2개 / SP 1개 / 컬러 1개\n\n"
                                    "현재 열린 폴더의 사진과 파일명이 일치하면 적용됩니다."));
    SelectionFixture::drain();
    const QList<PhotoItem>& list = fx.store->photos.get();
    EXPECT_EQ(list[0].rating, 4);
    EXPECT_TRUE(list[1].isSpacePicked);  // false never clears a pick
    EXPECT_EQ(list[1].colorLabel, ColorLabel::none);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(failures, 0);
}

TEST_F(SelectionBackupImportTest, FailuresAndCancelling) {
    EXPECT_FALSE(SelectionBackupImport::importFile(std::nullopt, [](const QString&) { return true; }));
    EXPECT_FALSE(SelectionBackupImport::importFile(write("[1]"), [](const QString&) { return true; }));
    EXPECT_FALSE(SelectionBackupImport::importFile(fx.dir.filePath(QStringLiteral("none.json")),
                                                   [](const QString&) { return true; }));
    EXPECT_EQ(failures, 3);
    EXPECT_FALSE(SelectionBackupImport::importFile(write("{}"), [](const QString&) { return false; }));
    EXPECT_EQ(failures, 3);  // a cancelled alert posts nothing
    SelectionFixture::drain();
    EXPECT_EQ(saves, 0);
}

} // namespace
