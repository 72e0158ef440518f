#include "export/BatchRenameView.h"
#include "export/RenameComponentRow.h"

#include "selection/SelectionFixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

// A photo of the renamed shoot, with capture date and camera.
PhotoItem shotOf(const QString& name, const QString& ext = QStringLiteral("JPG")) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/nonexistent/shoot/") + name + QLatin1Char('.') + ext;
    ExifData exif;
    exif.dateTaken = QDateTime(QDate(2026, 3, 22), QTime(10, 0));
    exif.cameraModel = QStringLiteral("Cam X1");
    p.exifData = exif;
    return p;
}

QList<RenameComponent> types(const BatchRenameView& v) {
    QList<RenameComponent> out;
    for (const RenameComponentItem& c : v.components())
        out << c.type;
    return out;
}

class BatchRenameViewTest : public ::testing::Test {
protected:
    void SetUp() override { fx.make(); }
    PhotoStore& store() { return *fx.store; }
    void list(int count) {
        QList<PhotoItem> photos;
        for (int i = 1; i <= count; ++i)
            photos << shotOf(QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0')), i % 2 ? QStringLiteral("JPG") : QStringLiteral("jpg"));
        store().sortMode = SortMode::nameAsc;
        store().photos = photos;
    }
    std::unique_ptr<BatchRenameView> sheet() {
        auto v = std::make_unique<BatchRenameView>(store());
        v->show();
        return v;
    }
    QStringList renamed(BatchRenameView& v) {
        QStringList out;
        for (const auto& line : v.previewItems())
            out << line.second;
        return out;
    }
    // Simulated drag of row `from` onto row `to`: the line shown, then the drop.
    std::optional<int> dragOnto(BatchRenameView& v, int from, int to, bool drop = true) {
        v.beginDrag(v.components().at(from).id);
        auto* mime = new QMimeData;
        mime->setText(v.components().at(from).id.toString());
        RenameComponentRow* target = v.row(to);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const std::optional<int> line = v.dropInsertIndex();
        if (drop) {
            QDropEvent dropEvent(QPointF(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &dropEvent);
        }
        delete mime;
        return line;
    }
    SelectionFixture fx;
};

TEST_F(BatchRenameViewTest, TargetCountAndPreview) {
    list(6);
    PhotoItem folder;
    folder.jpgURL = QStringLiteral("/nonexistent/shoot/sub");
    folder.isFolder = true;
    store().photos.mutate([&](QList<PhotoItem>& l) { l.prepend(folder); });
    auto v = sheet();
    EXPECT_EQ(v->target(), RenameTarget::all);
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("countBadge"))->text(), QStringLiteral("6장"));
    EXPECT_EQ(renamed(*v), (QStringList{"0001.JPG", "0002.jpg", "0003.JPG", "0004.jpg", "0005.JPG"}));
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("previewMore"))->text(), QStringLiteral("... 외 1개"));
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("previewCount"))->text(), QStringLiteral("6개 파일 이름 변경 예정"));
    for (QWidget* row : v->findChildren<QWidget*>(QStringLiteral("previewRow")))
        EXPECT_TRUE(row->isVisibleTo(v.get()));

    // The preview follows the selection: three of six selected, numbered in list order.
    const QList<PhotoItem> listed = store().filteredPhotos();
    store().selectedPhotoIDs = QSet<QUuid>{listed[5].id, listed[2].id, listed[4].id};
    v->setTarget(RenameTarget::selected);
    EXPECT_EQ(v->targetPhotos().size(), 3);
    EXPECT_EQ(v->previewItems().first().first, QStringLiteral("IMG_0002.jpg"));
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("previewMore")), nullptr);

    // One selected photo does not narrow the batch.
    store().selectedPhotoIDs = QSet<QUuid>{listed[1].id};
    EXPECT_EQ(v->targetPhotos().size(), 6);
    auto again = sheet();
    EXPECT_EQ(again->target(), RenameTarget::all);
    store().selectedPhotoIDs = QSet<QUuid>{listed[1].id, listed[2].id};
    EXPECT_EQ(sheet()->target(), RenameTarget::selected);
}

TEST_F(BatchRenameViewTest, PresetsSeparatorsAndTheDisplayFile) {
    PhotoItem pair = shotOf(QStringLiteral("IMG_0001"));
    pair.rawURL = QStringLiteral("/nonexistent/shoot/IMG_0001.CR2");
    store().photos = QList<PhotoItem>{pair};
    auto v = sheet();
    v->applyPreset({RenameComponent::original, RenameComponent::sequence}, SeparatorOption::dash);
    ASSERT_EQ(v->previewItems().size(), 1);
    EXPECT_EQ(v->previewItems().first(), qMakePair(QStringLiteral("IMG_0001.CR2"), QStringLiteral("IMG_0001-0001.JPG")));

    v->applyPreset({RenameComponent::date, RenameComponent::text, RenameComponent::sequence}, SeparatorOption::underscore);
    EXPECT_EQ(v->builtPattern(), QStringLiteral("{date}_{seq}"));
    QTest::keyClicks(v->row(1)->textField(), QStringLiteral("Wed"));
    EXPECT_EQ(v->builtPattern(), QStringLiteral("{date}_Wed_{seq}"));
    v->setSeparator(SeparatorOption::none);
    EXPECT_EQ(renamed(*v), QStringList{QStringLiteral("20260322Wed0001.JPG")});
    v->setComponentText(1, QStringLiteral("a/b"));
    EXPECT_EQ(renamed(*v), QStringList{QStringLiteral("20260322a_b0001.JPG")});  // shown as it will be written

    // A blank pattern cannot be started.
    v->applyPreset({RenameComponent::text}, SeparatorOption::underscore);
    v->setComponentText(0, QStringLiteral("   "));
    EXPECT_FALSE(v->findChild<QPushButton*>(QStringLiteral("renameButton"))->isEnabled());
}

TEST_F(BatchRenameViewTest, RowsAddRemoveInsertAndShareSettings) {
    list(2);
    auto v = sheet();
    auto* add = v->findChild<QToolButton*>(QStringLiteral("addMenu"));
    v->applyPreset({RenameComponent::text}, SeparatorOption::underscore);
    EXPECT_FALSE(v->row(0)->removeButton()->isEnabled());
    v->removeComponent(0);
    EXPECT_EQ(v->components().size(), 1);

    v->row(0)->insertButton()->click();  // after the first row
    EXPECT_EQ(types(*v), (QList<RenameComponent>{RenameComponent::text, RenameComponent::text}));
    v->setComponentType(1, RenameComponent::sequence);
    v->addComponent(RenameComponent::sequence);
    v->addComponent(RenameComponent::date);
    EXPECT_TRUE(add->isVisible());
    v->row(3)->insertButton()->click();  // after the last row: the fifth
    ASSERT_EQ(v->components().size(), 5);
    EXPECT_EQ(v->components().last().type, RenameComponent::text);
    EXPECT_FALSE(add->isVisible());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(v->row(i)->insertButton()->isEnabled());
    v->row(4)->removeButton()->click();
    EXPECT_TRUE(add->isVisible());

    // Two sequence rows edit the same start; a text row switched away and back is empty.
    v->row(1)->startField()->setValue(7);
    EXPECT_EQ(v->row(2)->startField()->value(), 7);
    EXPECT_EQ(v->seqStart(), 7);
    v->setComponentText(0, QStringLiteral("keep?"));
    v->setComponentType(0, RenameComponent::date);
    v->setComponentType(0, RenameComponent::text);
    EXPECT_TRUE(v->row(0)->textField()->text().isEmpty());
}

TEST_F(BatchRenameViewTest, DragAndDropReordersTheRows) {
    list(1);
    auto v = sheet();
    auto reset = [&] {
        v->applyPreset({RenameComponent::text, RenameComponent::sequence, RenameComponent::date, RenameComponent::original},
                       SeparatorOption::underscore);
        for (int i = 0; i < 4; ++i)
            if (v->components()[i].type == RenameComponent::text)
                v->setComponentText(i, QStringLiteral("A"));
    };
    using C = RenameComponent;
    // A, B, C, D = text, sequence, date, original.
    const struct {
        int from, to, line;
        QList<C> order;
    } cases[] = {
        {0, 2, 3, {C::sequence, C::date, C::text, C::original}},
        {3, 1, 1, {C::text, C::original, C::sequence, C::date}},
        {0, 3, 4, {C::sequence, C::date, C::original, C::text}},
    };
    for (const auto& c : cases) {
        reset();
        EXPECT_EQ(dragOnto(*v, c.from, c.to), c.line);
        EXPECT_EQ(types(*v), c.order);
        EXPECT_FALSE(v->draggingCompID().has_value());
        EXPECT_FALSE(v->dropInsertIndex().has_value());
    }

    reset();
    EXPECT_EQ(dragOnto(*v, 1, 1), std::nullopt);  // no line over the dragged row itself
    EXPECT_EQ(types(*v), (QList<C>{C::text, C::sequence, C::date, C::original}));

    // Text dragged in from elsewhere is refused and changes nothing.
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->row(2), &enter);
    EXPECT_FALSE(v->dropInsertIndex().has_value());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->row(2), &drop);
    EXPECT_FALSE(drop.isAccepted());
    delete mime;
    EXPECT_EQ(types(*v), (QList<C>{C::text, C::sequence, C::date, C::original}));
}

// The insertion line opens from nothing, and rows reach their new places from their old ones, on
// a drop and on a removal.
TEST_F(BatchRenameViewTest, TheLineOpensAndMovedRowsSlideFromWhereTheyWere) {
    list(1);
    auto v = sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    v->applyPreset({RenameComponent::text, RenameComponent::sequence, RenameComponent::date, RenameComponent::original},
                   SeparatorOption::underscore);
    QCoreApplication::processEvents();
    QList<int> places;
    for (int i = 0; i < 4; ++i)
        places << v->row(i)->y();
    ASSERT_LT(places[0], places[1]);

    EXPECT_EQ(dragOnto(*v, 0, 2, false), 3);
    QWidget* line = nullptr;
    for (QWidget* w : v->findChildren<QWidget*>(QStringLiteral("insertionLine")))
        if (w->isVisible()) line = w;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->maximumHeight(), 0);  // not yet open
    QTRY_COMPARE(line->maximumHeight(), 3);

    auto* mime = new QMimeData;
    mime->setText(v->components().at(0).id.toString());
    QDropEvent dropEvent(QPointF(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->row(2), &dropEvent);
    delete mime;
    EXPECT_FALSE(line->isVisible());
    // The text component, now third, starts where it stood first; the two it passed start below.
    EXPECT_EQ(v->components().at(2).type, RenameComponent::text);
    EXPECT_EQ(v->row(2)->y(), places[0]);
    EXPECT_EQ(v->row(0)->y(), places[1]);
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE(v->row(i)->y(), places[i]);

    v->removeComponent(0);  // sequence goes; date, text and original move up
    EXPECT_EQ(v->row(0)->y(), places[1]);
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(v->row(i)->y(), places[i]);
}

TEST_F(BatchRenameViewTest, AnEmptyTargetRenamesNothingAndOffersNoUndo) {
    auto v = sheet();
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("previewEmpty"))->text(), QStringLiteral("미리보기할 사진이 없습니다"));
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("previewCount"))->text(), QStringLiteral("0개 파일 이름 변경 예정"));
    v->performRename();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->resultMessage().has_value(); }, 10000));
    EXPECT_EQ(*v->resultMessage(), QStringLiteral("0개 파일 변경 완료"));
    EXPECT_FALSE(v->canUndo());
}

}  // namespace
