#include "selection/RatingOperations.h"

#include "selection/SelectionEventRecorder.h"
#include "selection/SelectionFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace RatingOperations;

struct Row {
    QString photoUUID;
    QString photoPath;
    QString folderPath;
    SelectionEventKind kind;
    QString payload;
};

class FakeLedger : public SelectionEventRecorder {
public:
    void record(const QString& uuid, const QString& path, const QString& folder, const std::optional<QString>& session,
                SelectionEventKind kind, const std::optional<QString>& payload, const std::optional<QString>& extra,
                const QDateTime&) override {
        EXPECT_FALSE(session);
        EXPECT_FALSE(extra);
        rows.append(Row{uuid, path, folder, kind, payload.value_or(QStringLiteral("<none>"))});
    }
    QList<Row> rows;
};

class RatingOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SelectionEventRecorder::install(&ledger);
        fx.services.saveRatings = [this] { ++saves; };
        PhotoStore& s = fx.make();
        s.sortMode = SortMode::nameAsc;
        s.folderURL = fx.folderPath();
    }
    void TearDown() override { SelectionEventRecorder::install(nullptr); }

    // Photos A, B, C ... with the given ratings, plus a folder row and the parent row.
    QList<QUuid> load(const QList<int>& ratings) {
        QList<PhotoItem> list{fx.parentRow(), fx.folderRow(QStringLiteral("sub"))};
        QList<QUuid> ids;
        for (int i = 0; i < ratings.size(); ++i) {
            list << fx.photo(QString(QChar('A' + i)) + QStringLiteral(".JPG"), ratings[i]);
            ids << list.last().id;
        }
        store().photos = list;
        folderID = list[1].id;
        return ids;
    }
    PhotoStore& store() { return *fx.store; }
    const PhotoItem& at(const QUuid& id) { return store().photos->at(*store().idx(id)); }
    void select(const QSet<QUuid>& ids, std::optional<QUuid> focus) {
        store().selectedPhotoIDs = ids;
        store().selectedPhotoID = focus;
    }

    SelectionFixture fx;
    FakeLedger ledger;
    int saves = 0;
    QUuid folderID;
};

TEST_F(RatingOperationsTest, SingleRatingTogglesRecordsUndoSaveAndEvent) {
    const auto ids = load({0, 2});
    setRating(store(), 3, ids[0]);
    EXPECT_EQ(at(ids[0]).rating, 3);
    setRating(store(), 3, ids[0]);
    EXPECT_EQ(at(ids[0]).rating, 0);
    setRating(store(), 9, ids[1]);  // out of range: clamped
    EXPECT_EQ(at(ids[1]).rating, 5);
    EXPECT_EQ(saves, 3);
    ASSERT_EQ(store().undoStack.size(), 3);
    EXPECT_EQ(store().undoStack[0].action, QStringLiteral("별점 변경"));
    ASSERT_EQ(ledger.rows.size(), 3);
    EXPECT_EQ(ledger.rows[0].payload, QStringLiteral("3"));
    EXPECT_EQ(ledger.rows[1].payload, QStringLiteral("0"));
    EXPECT_EQ(ledger.rows[0].kind, SelectionEventKind::rated);
    EXPECT_EQ(ledger.rows[0].photoUUID, ids[0].toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(ledger.rows[0].photoPath, fx.folderPath() + QStringLiteral("/A.JPG"));
    EXPECT_EQ(ledger.rows[0].folderPath, fx.folderPath());

    setRating(store(), 3, QUuid::createUuid());
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(store().undoStack.size(), 3);
}

TEST_F(RatingOperationsTest, FolderRowsCannotBeMarked) {
    load({1});
    setRating(store(), 4, folderID);
    setColorLabel(store(), ColorLabel::red, folderID);
    toggleSpacePick(store(), folderID);
    EXPECT_EQ(at(folderID).rating, 0);
    EXPECT_EQ(at(folderID).colorLabel, ColorLabel::none);
    EXPECT_FALSE(at(folderID).isSpacePicked);
    EXPECT_TRUE(store().undoStack.isEmpty());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(ledger.rows.isEmpty());
}

TEST_F(RatingOperationsTest, BulkChangesSkipFolderRowsAndDropThemFromTheSelection) {
    const auto ids = load({0, 0});
    select({ids[0], ids[1], folderID}, ids[0]);
    setRatingForSelected(store(), 4);
    EXPECT_EQ(at(ids[0]).rating, 4);
    EXPECT_EQ(at(ids[1]).rating, 4);
    EXPECT_EQ(at(folderID).rating, 0);
    EXPECT_FALSE(store().selectedPhotoIDs->contains(folderID));
    EXPECT_EQ(ledger.rows.size(), 2);
    // With the folder row still selected, all photos carry 4: the next change clears.
    select({ids[0], ids[1], folderID}, ids[0]);
    setRatingForSelected(store(), 4);
    EXPECT_EQ(at(ids[0]).rating, 0);
    setColorLabelForSelected(store(), ColorLabel::blue);
    EXPECT_EQ(at(folderID).colorLabel, ColorLabel::none);
    select({ids[0], folderID}, ids[0]);
    toggleSpacePickForSelected(store());
    EXPECT_TRUE(at(ids[0]).isSpacePicked);
    EXPECT_FALSE(at(folderID).isSpacePicked);
}

TEST_F(RatingOperationsTest, BulkRatingDecision) {
    const auto ids = load({3, 3, 3, 3, 0});
    const QSet<QUuid> all(ids.begin(), ids.end());
    select(all, ids[0]);
    setRatingForSelected(store(), 3);
    for (const QUuid& id : ids) EXPECT_EQ(at(id).rating, 3);
    setRatingForSelected(store(), 3);
    for (const QUuid& id : ids) EXPECT_EQ(at(id).rating, 0);
    EXPECT_EQ(store().undoStack.last().action, QStringLiteral("일괄 별점 변경"));

    // An id that no longer resolves means: apply, never clear.
    setRatingForSelected(store(), 2);
    QSet<QUuid> withStale = all;
    withStale.insert(QUuid::createUuid());
    select(withStale, ids[0]);
    setRatingForSelected(store(), 2);
    for (const QUuid& id : ids) EXPECT_EQ(at(id).rating, 2);
    for (const Row& row : ledger.rows.mid(ledger.rows.size() - 5)) EXPECT_EQ(row.payload, QStringLiteral("2"));
}

TEST_F(RatingOperationsTest, BulkPickToggleFlipsEachPhoto) {
    const auto ids = load({0, 0, 0});
    store().updatePhoto(ids[0], [](PhotoItem& p) { p.isSpacePicked = true; });
    store().updatePhoto(ids[1], [](PhotoItem& p) { p.isSpacePicked = true; });
    select({ids[0], ids[1], ids[2]}, ids[0]);
    toggleSpacePickForSelected(store());
    EXPECT_FALSE(at(ids[0]).isSpacePicked);
    EXPECT_FALSE(at(ids[1]).isSpacePicked);
    EXPECT_TRUE(at(ids[2]).isSpacePicked);
    QMap<QString, QString> payloads;
    for (const Row& r : ledger.rows) payloads.insert(r.photoPath.section(QLatin1Char('/'), -1), r.payload);
    EXPECT_EQ(payloads.value(QStringLiteral("C.JPG")), QStringLiteral("true"));
    EXPECT_EQ(payloads.value(QStringLiteral("A.JPG")), QStringLiteral("false"));
}

TEST_F(RatingOperationsTest, EmptySelectionStillRecordsUndoAndAsksForSave) {
    load({1});
    select({}, std::nullopt);
    setColorLabelForSelected(store(), ColorLabel::red);
    ASSERT_EQ(store().undoStack.size(), 1);
    EXPECT_TRUE(store().undoStack[0].photoIDs.isEmpty());
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(ledger.rows.isEmpty());
}

TEST_F(RatingOperationsTest, SingleLabelChangeHasItsOwnUndo) {
    const auto ids = load({2});
    store().updatePhoto(ids[0], [](PhotoItem& p) { p.colorLabel = ColorLabel::yellow; });
    setColorLabel(store(), ColorLabel::green, ids[0]);
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::green);
    ASSERT_EQ(store().undoStack.size(), 1);
    EXPECT_EQ(ledger.rows.last().payload, QStringLiteral("초록"));
    setColorLabel(store(), ColorLabel::green, ids[0]);
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::none);
    EXPECT_EQ(ledger.rows.last().payload, QStringLiteral("없음"));
    store().undo();
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::green);
    store().undo();
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::yellow);
}

TEST_F(RatingOperationsTest, UndoingABulkLabelChangeRestoresTheLabels) {
    const auto ids = load({0, 0});
    store().updatePhoto(ids[0], [](PhotoItem& p) { p.colorLabel = ColorLabel::red; });
    select({ids[0], ids[1]}, ids[0]);
    setColorLabelForSelected(store(), ColorLabel::purple);
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::purple);
    EXPECT_EQ(at(ids[1]).colorLabel, ColorLabel::purple);
    store().undo();
    EXPECT_EQ(at(ids[0]).colorLabel, ColorLabel::red);
    EXPECT_EQ(at(ids[1]).colorLabel, ColorLabel::none);
}

TEST_F(RatingOperationsTest, FocusMovesToTheVisiblePhotoAtTheSamePlace) {
    const auto ids = load({3, 4, 5});  // A B C
    store().minimumRatingFilter = 3;
    select({ids[1]}, ids[1]);
    const int scroll = store().scrollTrigger;
    setRating(store(), 1, ids[1]);  // hides B: C takes its place
    EXPECT_EQ(store().selectedPhotoID.get(), ids[2]);
    EXPECT_EQ(store().selectedPhotoIDs.get(), QSet<QUuid>{ids[2]});
    EXPECT_EQ(store().scrollTrigger, scroll + 1);

    setRating(store(), 2, ids[2]);  // hides the last visible: the new last gets it
    EXPECT_EQ(store().selectedPhotoID.get(), ids[0]);

    setRating(store(), 5, ids[0]);  // stays visible: focus stays
    EXPECT_EQ(store().selectedPhotoID.get(), ids[0]);

    setRating(store(), 5, ids[0]);  // clears to 0: nothing visible is left, the filter resets
    EXPECT_EQ(store().minimumRatingFilter, 0);
    EXPECT_FALSE(store().selectedPhotoID.get());
}

// Several photos hidden at once: the focus goes to the photo now standing at the focus's place,
// also where a hidden photo stood before it.
TEST_F(RatingOperationsTest, ABulkChangeFocusesThePhotoNowAtTheFocusPlace) {
    const auto ids = load({3, 3, 3, 3, 3});  // A B C D E
    store().minimumRatingFilter = 3;
    select({ids[0], ids[2]}, ids[2]);
    setRatingForSelected(store(), 1);  // hides A and C: B D E are left, E stands third
    EXPECT_EQ(store().selectedPhotoID.get(), ids[4]);
    EXPECT_EQ(store().selectedPhotoIDs.get(), QSet<QUuid>{ids[4]});
}

TEST_F(RatingOperationsTest, PickToggleNeverMovesTheFocus) {
    const auto ids = load({3, 3});
    store().minimumRatingFilter = 3;
    select({ids[0]}, ids[0]);
    toggleSpacePick(store(), ids[0]);
    EXPECT_TRUE(at(ids[0]).isSpacePicked);
    EXPECT_EQ(store().selectedPhotoID.get(), ids[0]);
    EXPECT_EQ(store().undoStack.last().action, QStringLiteral("SP 토글"));
    store().undo();
    EXPECT_FALSE(at(ids[0]).isSpacePicked);
}

TEST_F(RatingOperationsTest, GSelectTogglesEachTargetWithUndoAndSaveAndNoLedgerRow) {
    const auto ids = load({0, 0, 0});
    store().updatePhoto(ids[0], [](PhotoItem& p) { p.isGSelected = true; });
    select({ids[2]}, ids[2]);
    // A mixed set stays mixed; folder rows, the parent row and unknown ids are left alone.
    const QUuid parentID = store().photos->at(0).id;
    toggleGSelect(store(), {ids[0], ids[1], folderID, parentID, QUuid::createUuid()});
    EXPECT_FALSE(at(ids[0]).isGSelected);
    EXPECT_TRUE(at(ids[1]).isGSelected);
    EXPECT_FALSE(at(ids[2]).isGSelected);
    EXPECT_FALSE(at(folderID).isGSelected);
    EXPECT_FALSE(at(parentID).isGSelected);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(store().undoStack.size(), 1);
    EXPECT_EQ(store().undoStack[0].action, QStringLiteral("G셀렉"));
    EXPECT_EQ(store().undoStack[0].photoIDs, (QSet<QUuid>{ids[0], ids[1]}));
    // The operation takes its ids, not the store's selection.
    EXPECT_EQ(store().selectedPhotoIDs.get(), QSet<QUuid>{ids[2]});

    // The taste ledger learns nothing from a G-select.
    EXPECT_TRUE(ledger.rows.isEmpty());

    store().undo();
    EXPECT_TRUE(at(ids[0]).isGSelected);
    EXPECT_FALSE(at(ids[1]).isGSelected);
}

TEST_F(RatingOperationsTest, GSelectWithNothingMarkableLeavesNoTrace) {
    load({0});
    for (const QSet<QUuid>& ids : {QSet<QUuid>{}, QSet<QUuid>{folderID}, QSet<QUuid>{QUuid::createUuid()}})
        toggleGSelect(store(), ids);
    EXPECT_TRUE(store().undoStack.isEmpty());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(ledger.rows.isEmpty());
}

} // namespace
