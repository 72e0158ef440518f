// The light appearance: every text of the main window, its sidebar, its sheets and the settings
// window stands out from what lies behind it (no white text on white).
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow2Bar.h"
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

// Every visible text under `top` that does not stand out.
QStringList unreadable(QWidget* top) {
    const QImage shot = top->grab().toImage();
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Shown, and not scrolled out of sight.
        if (!w->isVisibleTo(top) || !w->isEnabled() || w->visibleRegion().isEmpty()) continue;
        QString text = textOf(w).trimmed();
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // Separators such as "/" and "·" are decoration, not text to read.
        if (!text.contains(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]")))) continue;
        if (const int c = contrastOf(w, top, shot); c < 40)
            out << QStringLiteral("%1 \"%2\" (contrast %3)").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40)).arg(c);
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

}  // namespace

TEST(LightAppearance, EveryTextStandsOutInTheWindowItsSheetsAndTheSettings) {
    QTemporaryDir dir;
    // The appearance as chosen in an earlier run.
    ComposedApp app(shootWith(dir, 4, false), 4, QSize(1440, 900));
    ASSERT_FALSE(app.store().isDarkMode());
    QCoreApplication::processEvents();
    QStringList bad;
    bad << unreadable(&app.window);

    // The sheets a photographer opens, one at a time.
    const QList<QUuid> ids = ShellTest::photoIDs(app.store());
    app.store().selectPhoto(ids[0], false, false);
    app.store().selectPhoto(ids[1], true, false);
    std::vector<std::pair<const char*, Published<bool>*>> sheets = {
        {"rename", &app.store().showBatchRename},       {"metadata", &app.store().showMetadataEditor},
        {"export", &app.store().showExportSheet},       {"contact", &app.store().showContactSheet},
        {"matching", &app.store().showMatchingSheet},   {"about", &app.store().showAbout},
        {"smartSelect", &app.store().showSmartSelect},  {"smartCull", &app.store().showSmartCull},
        {"batch", &app.store().showBatchProcess},       {"prompt", &app.store().showCustomPrompt},
        {"compare", &app.store().showCompare},          {"map", &app.store().showMap},
        {"faces", &app.store().showFaceCompare},        {"burst", &app.store().showBurstPickerDialog},
        {"training", &app.store().showPreferenceTrainingDialog},
    };
    for (const auto& [name, flag] : sheets) {
        *flag = true;
        QDialog* sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr; }, 5000)) {
            ADD_FAILURE() << name << " did not open";
            continue;
        }
        QTest::qWait(50);
        for (const QString& s : unreadable(sheet)) bad << QString::fromLatin1(name) + QStringLiteral(": ") + s;
        sheet->reject();
        QTest::qWaitFor([&] { return !app.window.sheets().currentDialog(); }, 5000);
    }
    app.window.openSettings();
    SettingsView* settings = app.window.settingsWindow();
    ASSERT_NE(settings, nullptr);
    for (int i = 0; i < settings->tabs()->count(); ++i) {
        settings->tabs()->setCurrentIndex(i);
        QTest::qWait(30);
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
    QMenu* more = app.window.browsing()->row2()->moreMenu();
    emit more->aboutToShow();
    QAction* light = nullptr;
    for (QAction* a : more->actions())
        if (a->text().contains(QStringLiteral("라이트 모드"))) light = a;
    ASSERT_NE(light, nullptr);
    light->trigger();
    ASSERT_FALSE(app.store().isDarkMode());
    QTest::qWait(50);
    QStringList bad = unreadable(&app.window);
    app.store().showExportSheet = true;
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr; }, 5000));
    QTest::qWait(50);
    for (const QString& s : unreadable(sheet)) bad << QStringLiteral("export: ") + s;
    sheet->reject();
    UserDefaults::standard().removeObject(QStringLiteral("isDarkMode"));
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}
