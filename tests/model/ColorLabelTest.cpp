#include "model/ColorLabel.h"

#include <gtest/gtest.h>

TEST(ColorLabel, RawValuesRoundTripInOrder) {
    const QList<ColorLabel> expected{ColorLabel::none, ColorLabel::red,  ColorLabel::yellow,
                                     ColorLabel::green, ColorLabel::blue, ColorLabel::purple};
    EXPECT_EQ(allCases<ColorLabel>(), expected);
    const QStringList raws{"없음", "빨강", "노랑", "초록", "파랑", "보라"};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawValue(expected[i]), raws[i]);
        EXPECT_EQ(fromRaw<ColorLabel>(raws[i]), expected[i]);
    }
}

TEST(ColorLabel, OnlyExactTextsAreLabels) {
    for (const QString text : {"빨강 ", " 빨강", "Red", "red", "", "빨"}) {
        EXPECT_EQ(fromRaw<ColorLabel>(text), std::nullopt) << text.toStdString();
    }
    // A decomposed spelling of the same word is the same text.
    EXPECT_EQ(fromRaw<ColorLabel>(QString("빨강").normalized(QString::NormalizationForm_D)), ColorLabel::red);
}
