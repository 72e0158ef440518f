// Every text of every sheet and panel reads, in the light and the dark appearance and right after a
// switch: at least 4.5:1 against what lies behind it, measured on a grab of the screen. And every
// text is Korean: words in Latin letters only from the list of formats, names and fixed labels kept
// as they are, no word parted from its particle, a window named as its menu item and the version
// shown the one the changelog starts with.
#include "Readability.h"
#include "SheetTour.h"

#include "app/StartupTask.h"
#include "folder-browser/FolderBrowserView.h"
#include "model/SystemSpec.h"
#include "settings/SettingsView.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QTabWidget>
#include <QToolButton>

using namespace SheetTour;

namespace {

// Words in Latin letters a Korean text may hold.
const QSet<QString>& allowedWords() {
    static const QSet<QString> words = [] {
        QSet<QString> s;
        const char* const list[] = {
            // file formats, colour spaces, units and standards
            "JPG", "JPEG", "RAW", "XMP", "EXIF", "IPTC", "HEIC", "PNG", "TIFF", "TIF", "WebP", "DNG", "CR", "NEF",
            "ARW", "RAF", "ORF", "RW", "PDF", "ZIP", "MP", "MOV", "LUT", "EV", "ISO", "GPS", "RGB", "sRGB", "ICC",
            "KB", "MB", "GB", "TB", "px", "dpi", "DPI", "fps", "mm", "URL", "ID", "QR", "API", "OAuth", "JSON", "CSV",
            "CPU", "GPU", "RAM", "SSD", "HDD", "SD", "CF", "AI", "UI", "PIN", "HDR", "HD", "WB", "cube", "Log", "LOG",
            "PKCE", "Display", "Adobe", "English", "SDK",
            // camera makers the tethering texts name
            "Sony", "Canon", "Nikon", "Fujifilm",
            // keys
            "Ctrl", "Alt", "Shift", "Space", "Esc", "Enter", "Tab", "Delete", "Backspace", "Home", "End",
            "PgUp", "PgDn", "Return",
            // names of products and services
            "Korvanel", "Google", "Drive", "Apps", "Script", "Gmail", "Claude", "Anthropic", "OpenAI", "Gemini",
            "Lightroom", "Capture", "One", "Bridge", "Photoshop", "darktable", "digiKam", "exiftool", "Cloudflare",
            "Worker", "Workers", "Cloud", "NIMA", "AdaFace",
            // labels kept as they are written
            "positive", "negative", "SelectionEventStore", "export", "import", "DEFAULT", "CUSTOM", "Low", "Standard",
            "High", "Extreme", "Stage", "Prefetch", "prefetch", "OFF", "ON", "prewarm", "Before", "After", "SP",
            "Unknown", "Model", "Upright", "Rating", "G", "Select", "FolderWatcher", "SmartCull", "PhotoStore",
            "UX", "Build", "tier", "IN", "OUT", "Pick", "bit", "pt", "BatchOutput", "Letter", "DB", "IP", "Selection",
            "Folder", "Haiku", "Sonnet", "Flash", "Pro", "Camera", "Raw",
            // what the fixtures are named
            "IMG", "DSC", "Shoot", "EOS", "DIGITAL", "NIKON", "Backup", "client", "korvanel",
        };
        for (const char* w : list) s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

// What the machine reports about itself, shown as it reports it.
QStringList machineData() {
    const SystemSpec& spec = SystemSpec::shared();
    return {spec.cpuBrand, spec.osVersion, spec.macModelMarketing, spec.gpuName};
}

void setDark(bool dark) { UserDefaults::standard().setBool(QStringLiteral("isDarkMode"), dark); }

QString appearanceNameReadableTexts(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// As the application starts: its version set, the toolkit's own texts (standard buttons, file
// panels) in Korean.
void installToolkitTexts() {
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));
    static const bool installed = StartupTask::installToolkitTranslations();
    (void)installed;
}

class ReadableSheets : public SheetTour::Fixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        installToolkitTexts();
        SheetTour::Fixture::SetUp();
    }
    void TearDown() override {
        UserDefaults::standard().removeObject(QStringLiteral("isDarkMode"));
        SheetTour::Fixture::TearDown();
    }
};

// The window's panels: the sidebar with each of its lower tabs, the start and tethering screens.
class ReadablePanels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { installToolkitTexts(); }
    void TearDown() override { UserDefaults::standard().removeObject(QStringLiteral("isDarkMode")); }
    QString shoot() {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 3;
        spec.jpeg.size = QSize(200, 150);
        Fixtures::makeFolder(dir.path(), spec);
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        return dir.path();
    }
    QTemporaryDir dir;
};

// Each tab of the sidebar chosen with its button, and the window read with it.
QStringList sidebarTabsUnreadable(ComposedApp& app, const QString& when) {
    QStringList bad;
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    if (!sidebar) return {when + QStringLiteral(": no sidebar")};
    for (const QString& title : {QStringLiteral("메타데이터"), QStringLiteral("즐겨찾기"), QStringLiteral("편집")}) {
        auto* button = qobject_cast<QToolButton*>(ShellTest::buttonWithText(sidebar, title));
        if (!button) {
            bad << when + QStringLiteral(": no tab ") + title;
            continue;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWaitFor([&] { return button->isChecked(); }, 20000);
        // The panel may still be fading in after the click: what counts is what it settles to.
        QStringList unreadable;
        QTest::qWaitFor([&] { return (unreadable = Readability::unreadable(&app.window)).isEmpty(); }, 10000);
        for (const QString& s : unreadable) bad << when + QStringLiteral(" / ") + title + QStringLiteral(": ") + s;
    }
    return bad;
}

}  // namespace

TEST_P(ReadableSheets, EverySheetOfTheRegistryReadsAndIsKorean) {
    const bool dark = GetParam();
    const QString folder = prepareTour();
    setDark(dark);
    ComposedApp app(folder, -1, QSize(1440, 900));
    ASSERT_EQ(app.store().isDarkMode(), dark);
    QStringList bad, foreign, wording;
    tourEverySheet(app, [&](const QString& key, QDialog* sheet) {
        for (const QString& s : Readability::unreadable(sheet)) bad << key + QStringLiteral(": ") + s;
        const QStringList texts = Readability::wordingOf(sheet);
        for (const QString& w : Readability::foreignWords(texts, allowedWords(), machineData()))
            foreign << key + QStringLiteral(": ") + w;
        for (const QString& t : Readability::strayParticleSpaces(texts)) wording << key + QStringLiteral(": ") + t;
        // A window is named as the menu item that opens it.
        if (key == QLatin1String("showSmartCull") && !sheet->windowTitle().startsWith(QStringLiteral("스마트 컬링")))
            wording << key + QStringLiteral(": titled ") + sheet->windowTitle();
        // The version shown is the one whose news the changelog starts with.
        if (key == QLatin1String("showAbout")) {
            auto* version = sheet->findChild<QLabel*>(QStringLiteral("versionLine"));
            QString news;
            for (QLabel* l : sheet->findChildren<QLabel*>())
                if (l->text().endsWith(QStringLiteral(" 새로운 기능")) && news.isEmpty()) news = l->text();
            if (!version || news.isEmpty() || !version->text().startsWith(news.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')))
                wording << key + QStringLiteral(": \"") + (version ? version->text() : QString()) + QStringLiteral("\" under \"") + news + '"';
        }
    });
    QStringList windowTexts = Readability::wordingOf(&app.window);
    // The photo menu of the grid, as a right click opens it.
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QPoint at = grid->itemViewportRect(app.rowOfShown(0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 20000));
    windowTexts << Readability::menuTexts(menu);
    menu->close();
    foreign << Readability::foreignWords(windowTexts, allowedWords(), machineData() + QDir::cleanPath(folder).split(QLatin1Char('/')));
    wording << Readability::strayParticleSpaces(windowTexts);
    EXPECT_TRUE(bad.isEmpty()) << appearanceNameReadableTexts(dark).toStdString() << ":\n" << bad.join('\n').toStdString();
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join('\n').toStdString();
    EXPECT_TRUE(wording.isEmpty()) << wording.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearances, ReadableSheets, ::testing::Values(false, true),
                         [](const auto& info) { return appearanceNameReadableTexts(info.param).toStdString(); });

// The window opened in one appearance, read panel by panel, with the settings window open tab by
// tab; switched to the other appearance from the more menu with the editor tab and the settings on
// screen, both read again at once; then the start and tethering screens.
TEST_P(ReadablePanels, TheWindowItsPanelsAndTheSettingsReadBeforeAndRightAfterASwitch) {
    const bool dark = GetParam();
    setDark(dark);
    ComposedApp app(shoot(), 3, QSize(1440, 900));
    ASSERT_EQ(app.store().isDarkMode(), dark);
    app.window.browsing()->setFolderBrowserExpanded(true);
    QStringList bad = sidebarTabsUnreadable(app, appearanceNameReadableTexts(dark));

    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("설정...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 30000));
    SettingsView* settings = ShellTest::settingsWindow<SettingsView>(app.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, 30000));
    QStringList foreign;
    const auto readTabs = [&](const QString& when) {
        QTabBar* tabs = settings->tabs()->tabBar();
        for (int i = 0; i < settings->tabs()->count(); ++i) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            QTest::qWaitFor([&] { return settings->tabs()->currentIndex() == i; }, 20000);
            for (const QString& s : Readability::unreadable(settings))
                bad << when + QStringLiteral(" / settings ") + settings->tabs()->tabText(i) + QStringLiteral(": ") + s;
            foreign << Readability::foreignWords(Readability::wordingOf(settings), allowedWords(), machineData());
        }
    };
    readTabs(appearanceNameReadableTexts(dark));

    // The switch, from the more menu, with the editor tab and the settings' last tab on screen.
    const QString other = dark ? QStringLiteral("라이트 모드*") : QStringLiteral("다크 모드*");
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row2()->moreMenu(), other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().isDarkMode() == !dark; }, 20000));
    const QString switched = QStringLiteral("right after the switch to ") + appearanceNameReadableTexts(!dark);
    for (const QString& s : Readability::unreadable(&app.window)) bad << switched + QStringLiteral(": ") + s;
    for (const QString& s : Readability::unreadable(settings)) bad << switched + QStringLiteral(" / settings: ") + s;
    readTabs(QStringLiteral("switched to ") + appearanceNameReadableTexts(!dark));
    settings->close();
    bad << sidebarTabsUnreadable(app, QStringLiteral("switched to ") + appearanceNameReadableTexts(!dark));

    // The start screen and the tethering screen.
    app.window.browsing()->row1()->startScreenButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::currentScreen(app.window) == app.window.startupScreen(); }, 20000));
    for (const QString& s : Readability::unreadable(&app.window)) bad << QStringLiteral("start screen: ") + s;
    foreign << Readability::foreignWords(Readability::wordingOf(&app.window), allowedWords(),
                                         machineData() + QDir::cleanPath(dir.path()).split(QLatin1Char('/')));
    if (auto* tether = app.window.startupScreen()->findChild<QAbstractButton*>(QStringLiteral("tetheringCard"))) {
        tether->click();
        if (QTest::qWaitFor([&] { return ShellTest::currentScreen(app.window) == app.window.tetheringScreen(); }, 20000)) {
            for (const QString& s : Readability::unreadable(&app.window)) bad << QStringLiteral("tethering: ") + s;
            foreign << Readability::foreignWords(Readability::wordingOf(&app.window), allowedWords(), machineData());
        }
    }
    foreign.removeDuplicates();
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearances, ReadablePanels, ::testing::Values(false, true),
                         [](const auto& info) { return appearanceNameReadableTexts(info.param).toStdString(); });
