// The card shadow: drawn around and below the card, not far from it, the card painted over it,
// and a card whose child has an effect of its own still painted whole.
#include "model/CardShadowEffect.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QWidget>

namespace {

class Solid : public QWidget {
public:
    Solid(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

struct Scene {
    Solid back{Qt::white, nullptr};
    Solid card{QColor(0, 0, 255), &back};
    CardShadowEffect* shadow = new CardShadowEffect(&card);

    Scene() {
        back.resize(240, 200);
        card.setGeometry(60, 50, 120, 60);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 200));
        shadow->setCornerRadius(10);
        card.setGraphicsEffect(shadow);
    }
    QImage image() { return back.grab().toImage(); }
};

QtMessageHandler g_previous = nullptr;
QStringList g_warnings;

}  // namespace

TEST(CardShadowEffect, ShadowLiesUnderAndAroundTheCardOnly) {
    Scene scene;
    const QImage image = scene.image();
    EXPECT_EQ(image.pixelColor(120, 80), QColor(0, 0, 255));  // the card itself
    const int below = qGray(image.pixel(120, 50 + 60 + 4));
    const int above = qGray(image.pixel(120, 50 - 4));
    EXPECT_LT(below, 200) << "a shadow under the bottom edge";
    EXPECT_LT(below, above) << "the offset pushes the shadow down";
    EXPECT_LT(qGray(image.pixel(60 - 3, 80)), 255) << "and a little to the sides";
    for (const QPoint far : {QPoint(5, 5), QPoint(120, 50 + 60 + 6 + 14), QPoint(60 - 14, 80), QPoint(230, 190)})
        EXPECT_EQ(image.pixelColor(far), QColor(Qt::white)) << far.x() << "," << far.y();
    EXPECT_EQ(scene.shadow->boundingRectFor(QRectF(0, 0, 120, 60)), QRectF(-12, -6, 144, 84));
}

TEST(CardShadowEffect, ACardWhoseChildHasItsOwnEffectIsPaintedWhole) {
    Scene scene;
    auto* child = new Solid(QColor(255, 0, 0), &scene.card);
    child->setGeometry(10, 10, 20, 20);
    auto* half = new QGraphicsOpacityEffect(child);
    half->setOpacity(0.5);
    child->setGraphicsEffect(half);
    g_warnings.clear();
    g_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg) g_warnings << text;
        if (g_previous) g_previous(type, context, text);
    });
    const QImage image = scene.image();
    qInstallMessageHandler(g_previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
    const QColor blend = image.pixelColor(60 + 20, 50 + 20);
    EXPECT_NEAR(blend.red(), 128, 3);
    EXPECT_NEAR(blend.blue(), 127, 3);
    EXPECT_EQ(image.pixelColor(120, 80), QColor(0, 0, 255));
    EXPECT_LT(qGray(image.pixel(120, 50 + 60 + 4)), 200);
}
