// The wheel turned over every sheet of the window, as the mouse turns it: a drop-down, spin box or
// slider the user has not chosen keeps its value, whether or not the sheet scrolls; one the user
// clicked turns with the wheel.
#include "RealInput.h"
#include "SheetTour.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QSpinBox>

using namespace SheetTour;

namespace {

class SheetWheel : public SheetTour::Fixture {};

QString valueOfSheetWheel(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return QString::number(combo->currentIndex());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return QString::number(slider->value());
    return {};
}

bool isValueControl(QWidget* w) {
    return qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
}

}  // namespace

TEST_F(SheetWheel, TheWheelChangesNoValueOnAnySheetUntilTheUserChoosesTheControl) {
    ComposedApp app(prepareTour(), -1, QSize(1440, 900));
    ASSERT_GE(app.store().photoCount(), 4);
    int tried = 0;
    bool choseOne = false;
    tourEverySheet(app, [&](const QString& key, QDialog* sheet) {
        // A turn may make a sheet build its results again: its widgets are held weakly.
        QList<QPointer<QWidget>> controls;
        for (QWidget* w : sheet->findChildren<QWidget*>())
            if (isValueControl(w)) controls << w;
        for (const QPointer<QWidget>& control : controls) {
            if (!control || !control->isVisible() || !control->isEnabled() || control->visibleRegion().isEmpty()) continue;
            ++tried;
            const QString name = key + QLatin1Char('/') +
                                 (control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                                  : control->objectName());
            for (int notches : {-1, 1}) {
                const QString before = valueOfSheetWheel(control);
                RealInput::turnWheel(control, control->rect().center(), notches);
                if (!control) break;
                EXPECT_EQ(valueOfSheetWheel(control), before) << name.toStdString();
                EXPECT_FALSE(control->hasFocus()) << name.toStdString();
            }
        }
        // Clicked, a control is the user's choice: the wheel turns it.
        if (auto* steps = sheet->findChild<QSpinBox*>(QStringLiteral("minGroupSize")); steps && steps->isVisible()) {
            choseOne = true;
            const int before = steps->value();
            RealInput::click(steps, QPoint(steps->width() / 3, steps->height() / 2));
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps->hasFocus(); }, 5000));
            RealInput::turnWheel(steps, steps->rect().center(), 1);
            EXPECT_EQ(steps->value(), before + 1);
        }
    });
    EXPECT_GE(tried, 10);
    EXPECT_TRUE(choseOne);
}
