#include "input/PhotoMenuActions.h"

#include "input/InputFixture.h"
#include "selection/SelectionEventRecorder.h"

#include <gtest/gtest.h>

namespace {

using namespace PhotoMenuActions;

class PhotoMenuActionsTest : public ::testing::Test {
protected:
    InputFixture fx;
};

TEST_F(PhotoMenuActionsTest, TargetsFollowTheSelection) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0});
    fx.select({ids[0], ids[1], ids[2], ids[3], ids[4]}, ids[0]);
    EXPECT_EQ(targetIDs(*fx.store, ids[2]).size(), 5);
    EXPECT_EQ(targetIDs(*fx.store, ids[5]), QSet<QUuid>{ids[5]});
    EXPECT_EQ(counted(QStringLiteral("내보내기"), 5), QStringLiteral("내보내기 (5장)"));
}

TEST_F(PhotoMenuActionsTest, FilesOfPairsAndFolders) {
    const QList<QUuid> ids = fx.load({0});
    fx.store->updatePhoto(ids[0], [](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
    const QSet<QUuid> targets{ids[0], fx.folderID, QUuid::createUuid()};
    const QStringList files = collectFileURLs(*fx.store, targets);
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("A.JPG")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("A.CR2")));

    QStringList names = fileNamesText(*fx.store, targets).split(QLatin1Char('\n'));
    names.sort();
    EXPECT_EQ(names, (QStringList{"A.JPG", "sub"}));
    EXPECT_EQ(fileNamesToast(int(targets.size())), QStringLiteral("📋 3개 파일명 복사됨"));
}

TEST_F(PhotoMenuActionsTest, RatingsGoThroughTheOperationsAndOnlySet) {
    const QList<QUuid> ids = fx.load({3, 1, 0});
    fx.select({ids[0], ids[1]}, ids[0]);
    const qsizetype undoBefore = fx.store->undoStack.size();
    applyRating(*fx.store, targetIDs(*fx.store, ids[1]), 3);
    EXPECT_EQ(fx.at(ids[0]).rating, 3);
    EXPECT_EQ(fx.at(ids[1]).rating, 3);
    EXPECT_EQ(fx.store->undoStack.size(), undoBefore + 1);
    EXPECT_GT(fx.saves, 0);
    // Choosing the rating they all have keeps it.
    applyRating(*fx.store, targetIDs(*fx.store, ids[1]), 3);
    EXPECT_EQ(fx.at(ids[0]).rating, 3);
    // A lone clicked photo that already has the rating keeps it too.
    applyRating(*fx.store, targetIDs(*fx.store, ids[2]), 0);
    applyRating(*fx.store, {ids[0]}, 3);
    EXPECT_EQ(fx.at(ids[0]).rating, 3);
    fx.store->undo();
    EXPECT_EQ(fx.at(ids[0]).rating, 3);
    EXPECT_EQ(fx.at(ids[1]).rating, 1);
}

TEST_F(PhotoMenuActionsTest, ClearLabelClearsEveryTarget) {
    const QList<QUuid> ids = fx.load({0, 0, 0});
    const ColorLabel start[] = {ColorLabel::red, ColorLabel::blue, ColorLabel::none};
    for (int i = 0; i < 3; ++i) fx.store->updatePhoto(ids[i], [&](PhotoItem& p) { p.colorLabel = start[i]; });

    fx.select({ids[0], ids[1], ids[2]}, ids[0]);
    applyColorLabel(*fx.store, targetIDs(*fx.store, ids[0]), ColorLabel::none);
    for (const QUuid& id : ids) EXPECT_EQ(fx.at(id).colorLabel, ColorLabel::none);

    applyColorLabel(*fx.store, targetIDs(*fx.store, ids[0]), ColorLabel::blue);
    for (const QUuid& id : ids) EXPECT_EQ(fx.at(id).colorLabel, ColorLabel::blue);

    // A lone photo: clearing twice leaves it clear.
    fx.select({}, std::nullopt);
    applyColorLabel(*fx.store, {ids[1]}, ColorLabel::none);
    applyColorLabel(*fx.store, {ids[1]}, ColorLabel::none);
    EXPECT_EQ(fx.at(ids[1]).colorLabel, ColorLabel::none);
}

TEST_F(PhotoMenuActionsTest, NewFolderNameIsOnePlainName) {
    struct Case {
        QString typed;
        std::optional<QString> expect;
    };
    const Case cases[] = {
        {QStringLiteral("  Picks\t"), QStringLiteral("Picks")},
        {QStringLiteral("고객 선택"), QStringLiteral("고객 선택")},
        {QStringLiteral(" \t "), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("../outside"), std::nullopt},
        {QStringLiteral("a/b"), std::nullopt},
        {QStringLiteral("/tmp"), std::nullopt},
        {QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(safeFolderName(c.typed), c.expect) << c.typed.toStdString();
}

} // namespace

namespace {

class LedgerSpy : public SelectionEventRecorder {
public:
    void record(const QString&, const QString& path, const QString&, const std::optional<QString>&,
                SelectionEventKind kind, const std::optional<QString>& payload, const std::optional<QString>&,
                const QDateTime&) override {
        if (kind == SelectionEventKind::gSelect) rows << path.section(QLatin1Char('/'), -1) + QLatin1Char('=') + payload.value_or(QString());
    }
    QStringList rows;
};

TEST_F(PhotoMenuActionsTest, GSelectInvertsEachTargetWithUndoAndSaveAndNoLedgerRow) {
    const QList<QUuid> ids = fx.load({0, 0, 0});
    fx.store->updatePhoto(ids[0], [](PhotoItem& p) { p.isGSelected = true; });
    LedgerSpy ledger;
    SelectionEventRecorder::install(&ledger);
    const int savesBefore = fx.saves;
    const qsizetype undoBefore = fx.store->undoStack.size();

    toggleGSelect(*fx.store, {ids[0], ids[1], fx.folderID, QUuid::createUuid()});
    SelectionEventRecorder::install(nullptr);
    EXPECT_FALSE(fx.at(ids[0]).isGSelected);
    EXPECT_TRUE(fx.at(ids[1]).isGSelected);
    EXPECT_FALSE(fx.at(ids[2]).isGSelected);
    EXPECT_FALSE(fx.store->photos->at(*fx.store->idx(fx.folderID)).isGSelected);
    EXPECT_EQ(fx.store->undoStack.size(), undoBefore + 1);
    EXPECT_GT(fx.saves, savesBefore);
    EXPECT_TRUE(ledger.rows.isEmpty());  // a G mark is no selection event

    fx.store->undo();
    EXPECT_TRUE(fx.at(ids[0]).isGSelected);
    EXPECT_FALSE(fx.at(ids[1]).isGSelected);
}

} // namespace
