// The wheel over a scrolled page, turned as the mouse turns it: it scrolls the page and leaves the
// drop-downs, spin boxes and sliders it passes over as they were (and the settings they store),
// on every settings tab and on the batch sheet; a control the user has chosen turns with it.
#include "ComposedApp.h"
#include "RealInput.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow1Bar.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

QString valueOf(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText() + QLatin1Char('#') + QString::number(combo->currentIndex());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return QString::number(slider->value());
    return {};
}

QScrollArea* pageOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) return scroll;
    return nullptr;
}

// The value controls of `root` shown on a scrolled page.
QList<QWidget*> pageControls(QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
        if (control && w->isVisible() && w->isEnabled() && pageOf(w)) out << w;
    }
    return out;
}

// Turns the wheel once down over each control of `root`: nothing changes, nothing is stored (a
// settings control is named after its key), and a page that can still scroll moves. Returns how
// many controls were tried.
int turnOverEveryControl(QWidget* root) {
    int tried = 0;
    for (QWidget* control : pageControls(root)) {
        QScrollArea* page = pageOf(control);
        page->ensureWidgetVisible(control, 0, 0);
        QCoreApplication::processEvents();
        if (!control->isVisible() || control->visibleRegion().isEmpty()) continue;
        ++tried;
        const QString before = valueOf(control);
        const QVariant storedBefore = UserDefaults::standard().object(control->objectName());
        QScrollBar* bar = page->verticalScrollBar();
        const int scrolled = bar->value();
        const bool canScroll = bar->isVisible() && scrolled < bar->maximum();
        RealInput::turnWheel(control, control->rect().center(), -1);
        const QString what =
            control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className()) : control->objectName();
        EXPECT_EQ(valueOf(control), before) << what.toStdString();
        EXPECT_EQ(UserDefaults::standard().object(control->objectName()), storedBefore) << what.toStdString();
        EXPECT_FALSE(control->hasFocus()) << what.toStdString();
        if (canScroll) EXPECT_GT(bar->value(), scrolled) << what.toStdString() << ": the page did not scroll";
    }
    return tried;
}

}  // namespace

TEST(PageWheel, TheWheelScrollsSettingsPagesAndLeavesTheirValues) {
    ComposedApp app(QString(), 0);
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("설정...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 20000));
    SettingsView* view = ShellTest::settingsWindow<SettingsView>(app.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Short, so that every page scrolls.
    view->resize(view->width(), 420);
    int tried = 0;
    for (int i = 0; i < view->tabs()->count(); ++i) {
        SCOPED_TRACE(view->tabs()->tabText(i).toStdString());
        view->tabs()->setCurrentIndex(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->tabs()->currentWidget()->isVisible(); }, 5000));
        tried += turnOverEveryControl(view->tabs()->currentWidget());
    }
    EXPECT_GE(tried, 5);

    // A drop-down the user has chosen (by Tab or a click) turns with the wheel, and back.
    view->tabs()->setCurrentIndex(0);
    auto* combo = view->findChild<QComboBox*>(QStringLiteral("windowStartSize"));
    ASSERT_TRUE(combo && combo->isVisible() && combo->count() > 1);
    combo->setCurrentIndex(0);
    pageOf(combo)->ensureWidgetVisible(combo);
    combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }, 5000));
    RealInput::turnWheel(combo, combo->rect().center(), -1);
    EXPECT_EQ(combo->currentIndex(), 1);
    RealInput::turnWheel(combo, combo->rect().center(), 1);
    EXPECT_EQ(combo->currentIndex(), 0);
    view->close();
}

TEST(PageWheel, TheWheelScrollsTheBatchSheetAndLeavesItsValues) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0001.JPG")), spec));
    ComposedApp app(dir.path(), 1, QSize(1280, 720));
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->exportMenu(),
                                                 QStringLiteral("배치 처리 (리사이즈+워터마크)")));
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_GE(turnOverEveryControl(sheet), 3);
    sheet->reject();
}
