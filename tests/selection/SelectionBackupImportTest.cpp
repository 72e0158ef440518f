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
        SelectionBackupImport::applyPostedSelections(*fx.store, [this](int count) {
            asked << count;
            return answer;
        });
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
    // The counts the question was asked with, and its answer.
    QList<int> asked;
    RatingOperations::Existing answer = RatingOperations::Existing::replace;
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
    EXPECT_EQ(asked, QList<int>{2});  // A's one star, B's label
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(failures, 0);
}

// The marks go to photos, never to folder rows; a damaged value is left out; a pick is only set.
// Replacing the photographer's own marks is asked first, and the whole import is one undo step.
TEST_F(SelectionBackupImportTest, PostedSelectionMarksPhotosAsOneStep) {
    PhotoItem pair = fx.photo(QStringLiteral("IMG_1.JPG"));
    pair.rawURL = fx.folderPath() + QStringLiteral("/IMG_1.CR3");
    PhotoItem other = fx.photo(QStringLiteral("IMG_2.JPG"), 4);
    other.isSpacePicked = true;
    const PhotoItem folderRow = fx.folderRow(QStringLiteral("IMG_1"));  // a subfolder named like a photo
    fx.store->photos = QList<PhotoItem>{pair, other, folderRow};
    const QVariantMap info{
        {"ratings", QVariantMap{{"IMG_1", 9}, {"IMG_2", 1}}},
        {"spPicks", QVariantMap{{"IMG_1", true}, {"IMG_2", false}}},
        {"colorLabels", QVariantMap{{"IMG_1", QStringLiteral("빨강")}, {"IMG_2", QStringLiteral("Red")}}},
    };
    for (const auto existing : {RatingOperations::Existing::keep, RatingOperations::Existing::replace}) {
        answer = existing;
        asked.clear();
        NotificationCenter::defaultCenter().post(QStringLiteral("ApplyImportedSelection"), {}, info);
        SelectionFixture::drain();
        const QList<PhotoItem>& list = fx.store->photos.get();
        EXPECT_EQ(asked, QList<int>{1});  // IMG_2's own four stars
        EXPECT_EQ(list[0].rating, 5);     // clamped to the star range
        EXPECT_TRUE(list[0].isSpacePicked);
        EXPECT_EQ(list[0].colorLabel, ColorLabel::red);
        EXPECT_EQ(list[1].rating, existing == RatingOperations::Existing::keep ? 4 : 1);
        EXPECT_TRUE(list[1].isSpacePicked);  // false leaves a pick alone
        EXPECT_EQ(list[1].colorLabel, ColorLabel::none);
        // Folder rows take no marks: no save would ever keep them.
        EXPECT_EQ(list[2].rating, 0);
        EXPECT_FALSE(list[2].isSpacePicked);
        EXPECT_EQ(list[2].colorLabel, ColorLabel::none);
        ASSERT_FALSE(fx.store->undoStack.isEmpty());
        EXPECT_EQ(fx.store->undoStack.last().action, QStringLiteral("셀렉 백업 가져오기"));
        fx.store->undo();
        EXPECT_EQ(fx.store->photos->at(0).rating, 0);
        EXPECT_FALSE(fx.store->photos->at(0).isSpacePicked);
        EXPECT_EQ(fx.store->photos->at(0).colorLabel, ColorLabel::none);
        EXPECT_EQ(fx.store->photos->at(1).rating, 4);
    }
    EXPECT_GE(saves, 2);

    // A user info without one of the maps is ignored.
    const int before = saves;
    NotificationCenter::defaultCenter().post(QStringLiteral("ApplyImportedSelection"), {},
                                             QVariantMap{{"ratings", QVariantMap{{"IMG_2", 3}}}});
    SelectionFixture::drain();
    EXPECT_EQ(fx.store->photos->at(1).rating, 4);
    EXPECT_EQ(saves, before);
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
