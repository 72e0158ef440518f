// Every icon of the window stands out from what lies behind it (3:1, as a control that is not text
// must) in the appearance the window opens in and right after a switch from the more menu: the
// sidebar's tabs, the search field's magnifier, the folder pane's collapse button and the symbols of
// the toolbar menus. Each is read from a grab of the screen.
#include "ComposedApp.h"
#include "Readability.h"
#include "folder-browser/FolderBrowserView.h"
#include "model/AppTheme.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

namespace {

constexpr double kIconContrast = 3.0;

QString appearanceName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// The colour an icon is drawn in: its most opaque pixel.
QColor inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb p = image.pixel(x, y); !ink.isValid() || qAlpha(p) > ink.alpha()) ink = QColor::fromRgba(p);
    return ink;
}

// One icon read on `shot`, drawn in `area` (the shot's coordinates): the colour behind is the commonest
// colour of the area; the icon's colour laid over it must be found there, and stand out from it.
QString readIcon(const QString& what, const QImage& shot, QRect area, const QPixmap& icon) {
    area = area.intersected(shot.rect());
    if (icon.isNull() || area.isEmpty()) return what + QStringLiteral(": no icon on screen");
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    const QColor shown = AppTheme::composite(inkOf(icon), QColor(background));
    int drawn = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const QColor c(it.key());
        if (std::abs(c.red() - shown.red()) + std::abs(c.green() - shown.green()) + std::abs(c.blue() - shown.blue()) <= 48)
            drawn += it.value();
    }
    const double ratio = AppTheme::contrast(shown, QColor(background));
    const QString reading = QStringLiteral("%1: %2:1 (%3 on %4)")
                                .arg(what)
                                .arg(ratio, 0, 'f', 2)
                                .arg(shown.name(), QColor(background).name());
    if (qEnvironmentVariableIsSet("KORVANEL_READINGS")) qInfo().noquote() << "icon:" << reading;
    if (drawn < 2) return what + QStringLiteral(": not drawn in its colour ") + shown.name();
    return ratio < kIconContrast ? reading : QString();
}

// An icon of the window: where it is and what it shows now.
struct WindowIcon {
    QString what;
    std::function<QWidget*(ComposedApp&)> find;
};

QPixmap iconShown(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->pixmap();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->icon().pixmap(button->iconSize(), w->devicePixelRatioF(),
                                     button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    return {};
}

QWidget* sidebarTab(ComposedApp& app, const QString& title) {
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    return sidebar ? ShellTest::buttonWithText(sidebar, title) : nullptr;
}

const QList<WindowIcon>& windowIcons() {
    static const QList<WindowIcon> icons = {
        {QStringLiteral("sidebar tab 메타데이터"), [](ComposedApp& a) { return sidebarTab(a, QStringLiteral("메타데이터")); }},
        {QStringLiteral("sidebar tab 즐겨찾기"), [](ComposedApp& a) { return sidebarTab(a, QStringLiteral("즐겨찾기")); }},
        {QStringLiteral("sidebar tab 편집"), [](ComposedApp& a) { return sidebarTab(a, QStringLiteral("편집")); }},
        {QStringLiteral("search magnifier"),
         [](ComposedApp& a) -> QWidget* { return a.window.findChild<QLabel*>(QStringLiteral("searchGlass")); }},
        {QStringLiteral("folder pane collapse"),
         [](ComposedApp& a) -> QWidget* { return a.window.findChild<QToolButton*>(QStringLiteral("collapseButton")); }},
    };
    return icons;
}

// The toolbar menus, each opened with its button.
const QList<std::pair<QString, std::function<QMenu*(ComposedApp&)>>>& toolbarMenus() {
    static const QList<std::pair<QString, std::function<QMenu*(ComposedApp&)>>> menus = {
        {QStringLiteral("client menu"), [](ComposedApp& a) { return a.window.browsing()->row1()->clientMenu(); }},
        {QStringLiteral("export menu"), [](ComposedApp& a) { return a.window.browsing()->row1()->exportMenu(); }},
        {QStringLiteral("sort menu"), [](ComposedApp& a) { return a.window.browsing()->row2()->sortMenu(); }},
        {QStringLiteral("more menu"), [](ComposedApp& a) { return a.window.browsing()->row2()->moreMenu(); }},
    };
    return menus;
}

QStringList unreadableIcons(ComposedApp& app, const QString& when) {
    QStringList bad;
    // The folder pane opens with an animation: read once every icon is wholly in sight and stood
    // still while the window was grabbed.
    const auto places = [&] {
        QList<QRect> out;
        for (const WindowIcon& icon : windowIcons()) {
            QWidget* w = icon.find(app);
            if (!w || !w->isVisible() || w->visibleRegion().boundingRect() != w->rect()) return QList<QRect>();
            out << QRect(w->mapTo(&app.window, QPoint(0, 0)), w->size());
        }
        return out;
    };
    QImage shot;
    (void)QTest::qWaitFor([&] {
        const QList<QRect> before = places();
        if (before.isEmpty()) return false;
        shot = Readability::settledShot(&app.window);
        return places() == before;
    }, 20000);
    const double k = double(shot.width()) / std::max(1, app.window.width());
    for (const WindowIcon& icon : windowIcons()) {
        QWidget* w = icon.find(app);
        if (!w || !w->isVisible()) {
            bad << when + QStringLiteral(" / ") + icon.what + QStringLiteral(": not on screen");
            continue;
        }
        const QRect area(w->mapTo(&app.window, QPoint(0, 0)) * k, w->size() * k);
        if (const QString s = readIcon(icon.what, shot, area, iconShown(w)); !s.isEmpty()) bad << when + QStringLiteral(" / ") + s;
    }
    for (const auto& [what, menuOf] : toolbarMenus()) {
        QMenu* menu = menuOf(app);
        auto* button = menu ? qobject_cast<QAbstractButton*>(menu->parentWidget()) : nullptr;
        if (!button || !button->isVisible()) {
            bad << when + QStringLiteral(" / ") + what + QStringLiteral(": no button");
            continue;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 20000)) {
            bad << when + QStringLiteral(" / ") + what + QStringLiteral(": does not open");
            continue;
        }
        menu->setActiveAction(nullptr);
        const QImage menuShot = Readability::settledShot(menu);
        const double mk = double(menuShot.width()) / std::max(1, menu->width());
        const int side = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
        for (QAction* a : menu->actions()) {
            if (!a->isVisible() || a->isSeparator() || a->icon().isNull()) continue;
            const QRect r = menu->actionGeometry(a);
            const QRect area(r.topLeft() * mk, r.size() * mk);
            const QPixmap pm = a->icon().pixmap(QSize(side, side), menu->devicePixelRatioF(),
                                                a->isEnabled() ? QIcon::Normal : QIcon::Disabled);
            // A disabled item need not stand out.
            if (!a->isEnabled()) continue;
            if (const QString s = readIcon(what + QStringLiteral(" ") + Readability::plain(a->text()), menuShot, area, pm);
                !s.isEmpty())
                bad << when + QStringLiteral(" / ") + s;
        }
        menu->close();
        (void)QTest::qWaitFor([&] { return !menu->isVisible(); }, 20000);
    }
    return bad;
}

class IconContrast : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { UserDefaults::standard().removeObject(QStringLiteral("isDarkMode")); }
    QString shoot() {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 3;
        spec.jpeg.size = QSize(200, 150);
        Fixtures::makeFolder(dir.path(), spec);
        return dir.path();
    }
    QTemporaryDir dir;
};

} // namespace

// Opened in one appearance and read; switched to the other from the more menu and read again at once.
TEST_P(IconContrast, EveryIconStandsOutInBothAppearancesAndRightAfterASwitch) {
    const bool dark = GetParam();
    UserDefaults::standard().setBool(QStringLiteral("isDarkMode"), dark);
    ComposedApp app(shoot(), 3, QSize(1440, 900));
    ASSERT_EQ(app.store().isDarkMode(), dark);
    app.window.browsing()->setFolderBrowserExpanded(true);
    QStringList bad = unreadableIcons(app, appearanceName(dark));

    const QString other = dark ? QStringLiteral("라이트 모드*") : QStringLiteral("다크 모드*");
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row2()->moreMenu(), other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().isDarkMode() == !dark; }, 20000));
    bad << unreadableIcons(app, QStringLiteral("right after the switch to ") + appearanceName(!dark));
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearances, IconContrast, ::testing::Values(false, true),
                         [](const auto& info) { return appearanceName(info.param).toStdString(); });
