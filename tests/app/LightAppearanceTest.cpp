// The light appearance: every text of the main window, its sidebar, its sheets and the settings
// window stands out from what lies behind it (no white text on white).
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"
#include "browser/FilmstripCellLook.h"
#include "browser/FilmstripLayout.h"
#include "browser/FilmstripView.h"
#include "selection/RatingOperations.h"
#include "settings/SettingsView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// The text of `w` as drawn in `shot` of `top`: its pixels differ from the most common colour of
// its rectangle (the background) by at least this much.
int contrastOf(QWidget* w, QWidget* top, const QImage& shot) {
    const double k = double(shot.width()) / top->width();
    QRect r(w->mapTo(top, QPoint(0, 0)) * k, w->size() * k);
    r = r.intersected(shot.rect());
    if (r.width() < 4 || r.height() < 4) return 255;
    QHash<int, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[luminance(shot.pixel(x, y))];
    int background = 0, most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    int contrast = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() >= 3) contrast = std::max(contrast, std::abs(it.key() - background));
    return contrast;
}

QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text() : QString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

// What `top` shows once it has settled (two grabs an event turn apart alike; rebuilt parts and
// loaded pictures show a turn or more later).
QImage settledShot(QWidget* top) {
    QImage last;
    QTest::qWaitFor([&] {
        QImage now = top->grab().toImage();
        const bool same = !last.isNull() && now == last;
        last = std::move(now);
        return same;
    }, 30000);
    return last;
}

// Where `w` sits: its name or class, and those of the parents up to `top` ("a < b < c").
QString placeOf(QWidget* w, QWidget* top) {
    QStringList chain;
    for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        chain << (p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return chain.join(QStringLiteral(" < "));
}

// Every visible text under `top` that does not stand out.
QStringList unreadable(QWidget* top) {
    const QImage shot = settledShot(top);
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Shown, and not scrolled out of sight.
        if (!w->isVisibleTo(top) || !w->isEnabled() || w->visibleRegion().isEmpty()) continue;
        QString text = textOf(w).trimmed();
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // Separators such as "/" and "·" are decoration, not text to read.
        if (!text.contains(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]")))) continue;
        if (const int c = contrastOf(w, top, shot); c < 40)
            out << QStringLiteral("%1 \"%2\" (contrast %3) in %4").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40)).arg(c).arg(placeOf(w, top));
    }
    return out;
}

// A shoot of `photos` JPEGs and a subfolder, in a window opened in the given appearance.
QString shootWith(const QTemporaryDir& dir, int photos, bool dark) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = photos;
    spec.jpeg.size = QSize(200, 150);
    Fixtures::makeFolder(dir.path(), spec);
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    UserDefaults::standard().setBool(QStringLiteral("isDarkMode"), dark);
    return dir.path();
}

// The sheet that opened, once it is on screen.
QDialog* openedSheet(ComposedApp& app) {
    QDialog* sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr && sheet->isVisible(); }, 30000))
        return nullptr;
    return QTest::qWaitForWindowExposed(sheet, 30000) ? sheet : nullptr;
}

}  // namespace

TEST(LightAppearance, EveryTextStandsOutInTheWindowItsSheetsAndTheSettings) {
    QTemporaryDir dir;
    // The appearance as chosen in an earlier run.
    ComposedApp app(shootWith(dir, 4, false), 4, QSize(1440, 900));
    ASSERT_FALSE(app.store().isDarkMode());
    QStringList bad;
    bad << unreadable(&app.window);

    // Two photos chosen with clicks; the sheets a photographer opens, one at a time, each the way
    // a person opens it.
    app.clickThumbnail(0);
    {
        ThumbnailCollectionView* grid = app.grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->itemViewportRect(app.rowOfShown(1)).center());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectionCount() == 2; }, 20000));
    ToolbarRow1Bar* row1 = app.window.browsing()->row1();
    ToolbarRow2Bar* row2 = app.window.browsing()->row2();
    const auto menuBar = [&](const char* title, const char* item) {
        return ShellTest::chooseFromMenuBar(app.window, QString::fromUtf8(title), QString::fromUtf8(item));
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> sheets = {
        {"metadata", [&] { return ShellTest::chooseFromToolbarMenu(row1->exportMenu(), QStringLiteral("메타데이터 편집")); }},
        {"export", [&] { return ShellTest::chooseFromToolbarMenu(row1->exportMenu(), QStringLiteral("내보내기 (Ctrl+E)")); }},
        {"contact", [&] { return ShellTest::chooseFromToolbarMenu(row1->exportMenu(), QStringLiteral("컨택트시트 PDF")); }},
        {"matching", [&] {
             QTest::mouseClick(row1->matchingButton(), Qt::LeftButton);
             return true;
         }},
        {"about", [&] { return menuBar("Korvanel", "Korvanel 정보"); }},
        {"smartSelect", [&] { return menuBar("셀렉", "스마트 셀렉..."); }},
        {"smartCull", [&] { return menuBar("셀렉", "스마트 컬링 (유사 그룹핑 → A컷 추천)..."); }},
        {"batch", [&] { return ShellTest::chooseFromToolbarMenu(row1->exportMenu(), QStringLiteral("배치 처리 (리사이즈+워터마크)")); }},
        {"prompt", [&] { return ShellTest::chooseFromToolbarMenu(row2->moreMenu(), QStringLiteral("AI 분류...")); }},
        {"compare", [&] {
             QTest::mouseClick(row2->compareButton(), Qt::LeftButton);
             return true;
         }},
        {"map", [&] { return ShellTest::chooseFromToolbarMenu(row2->moreMenu(), QStringLiteral("GPS 지도")); }},
        {"faces", [&] { return menuBar("셀렉", "표정 비교..."); }},
        {"burst", [&] { return menuBar("셀렉", "연사 베스트 자동 선별..."); }},
        {"training", [&] { return menuBar("셀렉", "내 취향 학습..."); }},
        {"rename", [&] { return app.chooseFromPhotoMenu(0, QStringLiteral("이름 변경*")); }},
    };
    for (const auto& [name, open] : sheets) {
        if (!open()) {
            ADD_FAILURE() << name << ": no way in offered";
            continue;
        }
        QDialog* sheet = openedSheet(app);
        if (!sheet) {
            ADD_FAILURE() << name << " did not open";
            continue;
        }
        for (const QString& s : unreadable(sheet)) bad << QString::fromLatin1(name) + QStringLiteral(": ") + s;
        sheet->reject();
        QTest::qWaitFor([&] { return !app.window.sheets().currentDialog(); }, 30000);
    }
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("설정...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 30000));
    SettingsView* settings = ShellTest::settingsWindow<SettingsView>(app.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, 30000));
    QTabBar* tabs = settings->tabs()->tabBar();
    for (int i = 0; i < settings->tabs()->count(); ++i) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings->tabs()->currentIndex() == i; }, 20000));
        for (const QString& s : unreadable(settings)) bad << QStringLiteral("settings tab %1: ").arg(i) + s;
    }
    settings->close();
    UserDefaults::standard().removeObject(QStringLiteral("isDarkMode"));
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}

// Switched to light from the more menu while the window is open: the window, its expanded folder
// pane and a sheet opened then all read.
TEST(LightAppearance, SwitchedWhileOpenTheWindowAndThePaneRead) {
    QTemporaryDir dir;
    ComposedApp app(shootWith(dir, 3, true), 3, QSize(1440, 900));
    app.window.browsing()->setFolderBrowserExpanded(true);
    // A slow machine's thumbnail pass still running, with the time it has left, as the switch comes.
    PhotoStore& store = app.store();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.thumbsTotal() > 0 && !store.isPreloadingThumbs(); }, 20000));
    store.thumbsStartTime = PhotoStore::absoluteTime() - 5;
    store.thumbsTotal = 100;
    store.thumbsLoaded = 4;
    ASSERT_FALSE(store.thumbsETA().isEmpty());
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row2()->moreMenu(), QStringLiteral("라이트 모드*")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().isDarkMode(); }, 20000));
    // The switch repaints the window over a few turns of the event loop.
    (void)QTest::qWaitFor([&] { return unreadable(&app.window).isEmpty(); }, 20000);
    QStringList bad = unreadable(&app.window);
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->exportMenu(), QStringLiteral("내보내기 (Ctrl+E)")));
    QDialog* sheet = openedSheet(app);
    ASSERT_NE(sheet, nullptr);
    for (const QString& s : unreadable(sheet)) bad << QStringLiteral("export: ") + s;
    sheet->reject();
    store.thumbsLoaded = 100;
    UserDefaults::standard().removeObject(QStringLiteral("isDarkMode"));
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}

// The names under the filmstrip's cells stand out from the cells in the light appearance too.
TEST(LightAppearance, FilmstripNamesStandOutFromTheirCells) {
    QTemporaryDir dir;
    ComposedApp app(shootWith(dir, 4, false), 4);
    QTest::mouseClick(app.window.browsing()->row2()->layoutButton(), Qt::LeftButton);
    FilmstripView* strip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (FilmstripView* s : app.window.findChildren<FilmstripView*>())
            if (s->isVisible()) strip = s;
        return strip != nullptr;
    }, 10000));
    strip->flushUpdates();
    const QImage shot = settledShot(strip);
    const double k = double(shot.width()) / strip->width();
    const QSizeF box = FilmstripCellLook::boxSize(FilmstripLayout::cellHeight(strip->stripHeight()));
    for (int photo : {1, 2}) {  // neither focused nor selected
        const QRect cell = strip->slotRect(app.rowOfShown(photo) - strip->windowStart());
        const QRectF name(cell.left() + FilmstripCellLook::padding,
                          cell.top() + FilmstripCellLook::padding + box.height() + FilmstripCellLook::rowSpacing, box.width(),
                          FilmstripCellLook::nameLineHeight);
        const QRect r = QRect((name.topLeft() * k).toPoint(), (name.size() * k).toSize()).intersected(shot.rect());
        QHash<int, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) ++counts[luminance(shot.pixel(x, y))];
        int background = 0, most = -1, contrast = 0;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            if (it.value() > most) most = it.value(), background = it.key();
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            if (it.value() >= 3) contrast = std::max(contrast, std::abs(it.key() - background));
        EXPECT_GE(contrast, 80) << "the name of photo " << photo;
    }
    app.store().setLayoutMode(LayoutMode::gridPreview);
}
