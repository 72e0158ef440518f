#include "model/FlowLayout.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

QList<QSizeF> sizes(std::initializer_list<QSizeF> list) { return QList<QSizeF>(list); }

}  // namespace

TEST(FlowLayout, Arrangement) {
    struct Case {
        const char* name;
        QList<QSizeF> sizes;
        std::optional<double> limit;
        double spacing;
        QList<QPointF> positions;
        QSizeF size;
    };
    const Case cases[] = {
        {"empty", {}, 100.0, 10, {}, QSizeF(0, 0)},
        {"wraps the third", sizes({{50, 20}, {50, 20}, {50, 20}}), 120.0, 10,
         {{0, 0}, {60, 0}, {0, 30}}, QSizeF(110, 50)},
        {"exact fit stays", sizes({{50, 20}, {60, 20}}), 120.0, 10, {{0, 0}, {60, 0}}, QSizeF(120, 20)},
        {"row height is the tallest", sizes({{50, 20}, {50, 35}, {50, 10}}), 120.0, 5,
         {{0, 0}, {55, 0}, {0, 40}}, QSizeF(105, 50)},
        {"wide first item overhangs alone", sizes({{200, 20}, {30, 20}}), 120.0, 10,
         {{0, 0}, {0, 30}}, QSizeF(200, 50)},
        {"wide later item starts a new row", sizes({{30, 20}, {200, 20}, {30, 20}}), 120.0, 10,
         {{0, 0}, {0, 30}, {0, 60}}, QSizeF(200, 80)},
        {"no limit: one row", sizes({{50, 20}, {50, 20}, {50, 20}}), std::nullopt, 10,
         {{0, 0}, {60, 0}, {120, 0}}, QSizeF(170, 20)},
        {"zero limit: one item per row", sizes({{10, 10}, {10, 10}}), 0.0, 2, {{0, 0}, {0, 12}}, QSizeF(10, 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = FlowLayout::arrange(c.sizes, c.limit, c.spacing);
        EXPECT_EQ(a.positions, c.positions);
        EXPECT_EQ(a.size, c.size);
    }
}

TEST(FlowLayout, PlacesWidgetsAndReportsHeightForWidth) {
    QWidget container;
    auto* layout = new FlowLayout(10, &container);
    QList<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget(&container);
        chip->setFixedSize(50, 20);
        layout->addWidget(chip);
        chips.append(chip);
    }
    EXPECT_EQ(layout->sizeHint(), QSize(170, 20));
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(120), 50);
    EXPECT_EQ(layout->heightForWidth(170), 20);
    EXPECT_EQ(layout->minimumSize().width(), 50);

    layout->setGeometry(QRect(5, 7, 120, 50));
    EXPECT_EQ(chips[0]->geometry(), QRect(5, 7, 50, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(65, 7, 50, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(5, 37, 50, 20));

    // A hidden chip takes no place.
    chips[1]->hide();
    layout->setGeometry(QRect(0, 0, 120, 50));
    EXPECT_EQ(chips[2]->geometry(), QRect(60, 0, 50, 20));
    EXPECT_EQ(layout->heightForWidth(120), 20);
}

TEST(FlowLayout, EmptyLayoutHasNoSize) {
    QWidget container;
    auto* layout = new FlowLayout(10, &container);
    EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
    EXPECT_EQ(layout->heightForWidth(100), 0);
    EXPECT_EQ(layout->count(), 0);
    EXPECT_EQ(layout->takeAt(0), nullptr);
}
