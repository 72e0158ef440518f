// The settings window in the composed application: opened from the menu, a choice made in a tab,
// "확인" pressed, and its effect seen in the main window (also after a restart); what the apply
// makes the store and the caches re-read; one-click profiles; About and the update check.
#include "ComposedApp.h"
#include "app/GridStatusBar.h"
#include "app/SheetRegistry.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "model/AppLogger.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "settings/AboutView.h"
#include "settings/CacheSettingsTab.h"
#include "settings/CacheSizes.h"
#include "settings/LogHandover.h"
#include "settings/SettingsBinding.h"
#include "settings/PerformanceOptimizeTab.h"
#include "settings/SettingsEffects.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsTab.h"
#include "adjustments/KeyBindingStore.h"
#include "matching/StartupView.h"
#include "settings/UpdateService.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"
#include "thumbnails/ThumbnailCache.h"
#include "model/SystemSpec.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>

namespace {

UserDefaults& d() { return UserDefaults::standard(); }

SettingsView* openSettings(ComposedApp& app) {
    const bool chosen = ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("설정..."));
    EXPECT_TRUE(chosen);
    if (!chosen) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 20000));
    SettingsView* view = ShellTest::settingsWindow<SettingsView>(app.window);
    EXPECT_NE(view, nullptr);
    if (view) EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    return view;
}

void applyAndWaitForClose(ComposedApp& app, SettingsView* view) {
    view->applyButton()->click();
    EXPECT_EQ(view->applyButton()->text(), QStringLiteral("저장됨"));
    EXPECT_FALSE(view->applyButton()->isEnabled());
    QTRY_VERIFY(ShellTest::settingsWindow(app.window) == nullptr);
}

void chooseSettings(QComboBox* combo, const QString& text) {
    ASSERT_NE(combo, nullptr);
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

void writeShootSettings(const QString& dir) {
    const QStringList names{"c_0003.jpg", "a_0001.jpg", "b_0002.jpg"};
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < names.size(); ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(300, 200);
        ASSERT_TRUE(Fixtures::writeJpeg(dir + "/" + names[i], spec));
        QFile f(dir + "/" + names[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // c is the newest, so the newest-first order differs from the name order.
        f.setFileTime(base.addSecs(600 - 60 * i), QFileDevice::FileModificationTime);
    }
}

QStringList shownNames(ComposedApp& app) {
    QStringList out;
    for (const PhotoItem& p : app.store().filteredPhotos())
        if (!p.isFolder && !p.isParentFolder) out << QFileInfo(p.jpgURL).fileName();
    return out;
}

}  // namespace

TEST(SettingsEndToEnd, DefaultSortChosenInTheDialogOrdersTheWindowAndHoldsAfterRestart) {
    for (const char* key : {"defaultSortMode", "appliedDefaultSortMode", "savedSortMode"}) d().removeObject(key);
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    {
        ComposedApp app(dir.path(), 3);
        EXPECT_EQ(shownNames(app), (QStringList{"c_0003.jpg", "a_0001.jpg", "b_0002.jpg"}));
        SettingsView* view = openSettings(app);
        ASSERT_NE(view, nullptr);
        ShellTest::shoot(view, "settings-general");
        view->tabs()->setCurrentIndex(1);
        chooseSettings(view->findChild<QComboBox*>("defaultSortMode"), QStringLiteral("파일명"));
        // Stored at once, but the window waits for "확인".
        EXPECT_EQ(d().string("defaultSortMode"), QStringLiteral("fileName"));
        EXPECT_EQ(app.store().sortMode.get(), SortMode::dateDesc);
        applyAndWaitForClose(app, view);
        EXPECT_EQ(app.store().sortMode.get(), SortMode::nameAsc);
        EXPECT_EQ(shownNames(app), (QStringList{"a_0001.jpg", "b_0002.jpg", "c_0003.jpg"}));
        // The user's own later choice is kept by the next apply.
        app.store().sortMode = SortMode::dateDesc;
        openSettings(app);
        applyAndWaitForClose(app, ShellTest::settingsWindow<SettingsView>(app.window));
        EXPECT_EQ(app.store().sortMode.get(), SortMode::dateDesc);
        app.store().sortMode = SortMode::nameAsc;
    }
    ComposedApp restarted(dir.path(), 3);
    EXPECT_EQ(restarted.store().sortMode.get(), SortMode::nameAsc);
    EXPECT_EQ(shownNames(restarted), (QStringList{"a_0001.jpg", "b_0002.jpg", "c_0003.jpg"}));
}

// The default thumbnail size of the settings replaces the zoom left at the last quit, at start and
// at every "확인" of the settings window.
TEST(SettingsEndToEnd, TheDefaultThumbnailSizeReplacesTheZoomAtStartAndOnApply) {
    d().setDouble("defaultThumbnailSize", 100);
    const auto cleanup = qScopeGuard([] { d().removeObject("defaultThumbnailSize"); });
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    const auto zoomIn = [](ComposedApp& app) {
        QSlider* slider = app.window.browsing()->split()->statusBar()->sizeSlider();
        slider->setFocus();
        for (int i = 0; i < 6; ++i) QTest::keyClick(slider, Qt::Key_Right);
        QTRY_COMPARE(app.store().thumbnailSize.get(), 220.0);
    };
    {
        ComposedApp app(dir.path(), 3);
        EXPECT_EQ(app.store().thumbnailSize.get(), 100);
        zoomIn(app);
    }
    EXPECT_EQ(d().doubleValue("savedThumbnailSize"), 220);
    ComposedApp restarted(dir.path(), 3);
    EXPECT_EQ(restarted.store().thumbnailSize.get(), 100);
    EXPECT_EQ(restarted.window.browsing()->split()->statusBar()->sizeSlider()->value(), 100);
    zoomIn(restarted);
    SettingsView* view = openSettings(restarted);
    ASSERT_NE(view, nullptr);
    applyAndWaitForClose(restarted, view);
    EXPECT_EQ(restarted.store().thumbnailSize.get(), 100);
    EXPECT_EQ(restarted.window.browsing()->split()->statusBar()->sizeSlider()->value(), 100);
}

TEST(SettingsEndToEnd, ApplyMakesTheStoreAndCachesRereadTheirSettings) {
    ComposedApp app(QString(), 0);
    struct Row {
        const char* resolution;
        int limit;
        double previewCache;
        int entries;
        double maxGB;
        int count;
    };
    const Row rows[] = {{"original", 0, 50.9, 50, 2, 20000},
                        {"abc", 0, 120, 120, 1, 10000},
                        {"2000", 2000, 0, 120, 0.5, 5000},
                        {"2000", 2000, 300, 300, 0.4, 2000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.resolution);
        SettingsView* view = openSettings(app);
        ASSERT_NE(view, nullptr);
        d().setString("previewMaxResolution", r.resolution);
        d().setDouble("previewCacheSize", r.previewCache);
        d().setDouble("thumbnailCacheMaxGB", r.maxGB);
        applyAndWaitForClose(app, view);
        EXPECT_EQ(app.store().previewResolution.get(), r.limit);
        EXPECT_EQ(PreviewImageCache::shared().maxEntries(), r.entries);
        // The applied limit; a memory-pressure notice on a busy machine may lower the current
        // one for a few seconds.
        // The setting never raises it past this machine's own budget.
        const int budget = ThumbnailCache::limitsFor(0, SystemSpec::shared().autoTier).count;
        EXPECT_EQ(ThumbnailCache::shared().baseCountLimit(), std::min(r.count, budget));
    }
    d().removeObject("thumbnailCacheMaxGB");
}

TEST(SettingsEndToEnd, OneClickProfileAppliesAtOnceWithTheDefaultThumbnailSize) {
    ComposedApp app(QString(), 0);
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    view->tabs()->setCurrentIndex(4);
    auto* tab = qobject_cast<PerformanceOptimizeTab*>(view->tabs()->currentWidget());
    ASSERT_NE(tab, nullptr);
    tab->physicalMemory = [] { return quint64(8) << 30; };
    EXPECT_FALSE(view->findChild<QToolButton*>("profile_balanced")->isVisible());
    Benchmark::Result result;
    result.cpu = Benchmark::cpuGrade(10);
    result.image = Benchmark::imageGrade(100);
    result.memory = Benchmark::memoryGrade(quint64(16) << 30);
    result.memoryGiB = 16;
    result.disk = Benchmark::diskGrade(50);
    result.score = Benchmark::totalScore(25, 10.5, 26, 15);
    result.recommended = Benchmark::recommendation(result.score);
    tab->showBenchmarkResult(result);
    ShellTest::shoot(view, "settings-performance");
    EXPECT_EQ(view->findChild<QLabel*>("benchRecommendation")->text(), QStringLiteral("화질 우선"));

    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver("SettingsChanged", Delivery::Direct, [&](const Notification&) { ++posted; });
    view->findChild<QToolButton*>("profile_balanced")->click();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(tab->applied());
    EXPECT_EQ(app.store().previewResolution.get(), 500);
    EXPECT_EQ(app.store().thumbnailSize.get(), 100);
    EXPECT_EQ(view->findChild<QLabel*>("currentSetting0")->text(), QStringLiteral("500px"));
    // The user zooms; the next profile sets the default size again.
    app.store().thumbnailSize = 180;
    view->findChild<QToolButton*>("profile_quality")->click();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(app.store().previewResolution.get(), 800);
    EXPECT_EQ(app.store().thumbnailSize.get(), d().doubleValue("defaultThumbnailSize"));
    NotificationCenter::defaultCenter().removeObserver(token);
    // The tab's reset posts nothing.
    view->resetButton()->click();
    EXPECT_EQ(d().string("previewMaxResolution"), QStringLiteral("1000"));
    EXPECT_TRUE(tab->selectedProfile().isEmpty());
    view->close();
}

TEST(SettingsEndToEnd, EachTabOnScreen) {
    ComposedApp app(QString(), 0);
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    const char* names[] = {"general", "preview", "export", "cache", "performance-idle", "shortcuts"};
    for (int i = 0; i < view->tabs()->count(); ++i) {
        view->tabs()->setCurrentIndex(i);
        Settled::onScreen(view);
        EXPECT_TRUE(view->tabs()->currentWidget()->isVisible());
        EXPECT_FALSE(view->tabs()->tabIcon(i).isNull()) << names[i];
        ShellTest::shoot(view, QStringLiteral("settings-tab-") + names[i]);
    }
    // The symbols the tabs show beside their texts are drawn.
    for (const char* name : {"thumbCacheSizeIcon", "previewCacheSizeIcon", "logCacheSizeIcon", "totalCacheSizeIcon", "cachePathIcon",
                             "performanceSymbol", "recommendationSymbol"}) {
        auto* symbol = view->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_FALSE(symbol->pixmap().isNull()) << name;
    }
    auto* segments = view->findChild<QWidget*>("profileSegments");
    ASSERT_NE(segments, nullptr);
    for (QToolButton* b : segments->findChildren<QToolButton*>()) EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
    view->findChild<QPushButton*>("subTabCustom")->click();
    ShellTest::shoot(view, "settings-tab-shortcuts-custom");
    // The window closes by its own handle, whatever other window is titled "설정".
    QDialog other(&app.window);
    other.setWindowTitle(QStringLiteral("설정"));
    other.show();
    applyAndWaitForClose(app, view);
    EXPECT_TRUE(other.isVisible());
}

// The cache tab reads its folders in whole megabytes below a gigabyte, and its "되돌리기" sets the
// thumbnail cap to 2 GB; the performance tab's sets it automatic, which its row reads as 0.0GB.
TEST(SettingsEndToEnd, TheCacheTabsReadTheirSizesAndCapsAsTheyAreReset) {
    ComposedApp app(QString(), 0);
    ASSERT_TRUE(QDir().mkpath(CacheSizes::thumbnailsFolder()));
    QFile cached(CacheSizes::thumbnailsFolder() + "/three-mebibytes.bin");
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(QByteArray(3 * 1024 * 1024 + 1000, 'x'));
    cached.close();
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    view->tabs()->setCurrentIndex(3);
    QWidget* tab = view->tabs()->currentWidget();
    auto* thumbs = tab->findChild<QLabel*>("thumbCacheSize");
    ASSERT_NE(thumbs, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbs->text() == QStringLiteral("3 MB"); }, 10000)) << thumbs->text().toStdString();
    auto* cap = tab->findChild<QLabel*>("thumbnailCacheMaxValue");
    ASSERT_NE(cap, nullptr);

    // The caches stay where they are whatever folder is chosen: the tab measures the folders in
    // use, not what an earlier use left at the chosen place.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Korvanel/thumbnails"));
    QFile left(elsewhere.path() + "/Korvanel/thumbnails/left.bin");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(QByteArray(5 * 1024 * 1024, 'x'));
    left.close();
    const auto choose = SettingsHooks::shared().chooseFolder;
    SettingsHooks::shared().chooseFolder = [&](QWidget*, const QString&) -> std::optional<QString> { return elsewhere.path(); };
    tab->findChild<QPushButton*>("changeCacheLocation")->click();
    SettingsHooks::shared().chooseFolder = choose;
    auto* cacheTab = qobject_cast<CacheSettingsTab*>(tab);
    ASSERT_NE(cacheTab, nullptr);
    QSignalSpy measured(cacheTab, &CacheSettingsTab::sizesRefreshed);
    tab->findChild<QPushButton*>("clear1")->click();  // 미리보기
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() > 0; }, 10000));
    EXPECT_EQ(thumbs->text(), QStringLiteral("3 MB"));

    view->findChild<QPushButton*>("resetTab")->click();
    EXPECT_EQ(cap->text(), QStringLiteral("2.0 GB"));
    EXPECT_EQ(d().doubleValue("thumbnailCacheMaxGB"), 2.0);
    // The performance tab reads the same cap with one decimal, and its reset sets it automatic: 0.0GB.
    view->tabs()->setCurrentIndex(4);
    auto* row = view->tabs()->currentWidget()->findChild<QLabel*>("currentSetting3");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("2.0GB"));
    view->findChild<QPushButton*>("resetTab")->click();
    EXPECT_EQ(row->text(), QStringLiteral("0.0GB"));
    QFile::remove(cached.fileName());
    d().removeObject("thumbnailCacheMaxGB");
}

// The application menu as it opens: what it offers.
QStringList shownEntries(MainWindow& window, const QString& menuTitle) {
    QStringList out;
    for (QAction* m : window.menuBar()->actions()) {
        if (m->text() != menuTitle) continue;
        m->menu()->popup(QPoint(0, 0));
        for (QAction* a : m->menu()->actions())
            if (a->isVisible() && !a->isSeparator()) out << a->text();
        m->menu()->hide();
    }
    return out;
}

AboutView* openAbout(ComposedApp& app) {
    if (!ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("Korvanel 정보"))) return nullptr;
    if (!QTest::qWaitFor([&] { return qobject_cast<AboutView*>(app.window.sheets().currentDialog()) != nullptr; }, 5000))
        return nullptr;
    return qobject_cast<AboutView*>(app.window.sheets().currentDialog());
}

void closeAbout(ComposedApp& app, AboutView* about) {
    about->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.window.sheets().currentDialog() == nullptr; }, 5000));
}

// This build has no feed, web site or support address: the update check is offered and says it is
// not set up; the links and the support mail appear once their addresses are set.
TEST(SettingsEndToEnd, UpdateCheckLinksAndSupportMailAppearOnlyWithTheirAddresses) {
    const QStringList keys{UpdateService::feedKey, AboutView::websiteKey, LogHandover::supportAddressKey};
    for (const QString& key : keys) d().removeObject(key);
    ComposedApp app(QString(), 0);
    AppLogger::log(LogCategory::info, "about test");
    const QStringList entries = shownEntries(app.window, QStringLiteral("Korvanel"));
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.mid(0, 2), (QStringList{QStringLiteral("Korvanel 정보"), QStringLiteral("업데이트 확인...")}));
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("업데이트 확인...")));
    QTRY_VERIFY_WITH_TIMEOUT(app.window.sheets().currentKey() == QStringLiteral("showUpdateFailedAlert"), 20000);
    auto* unset = qobject_cast<QMessageBox*>(app.window.sheets().currentDialog());
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->text(), QStringLiteral("업데이트 확인이 설정되지 않았습니다"));
    unset->accept();
    QTRY_VERIFY(!UpdateService::shared().showFailureAlert);
    AboutView* about = openAbout(app);
    ASSERT_NE(about, nullptr);
    ShellTest::shoot(about, "about");
    EXPECT_FALSE(about->findChild<QPushButton*>("mailLog")->isVisible());
    EXPECT_FALSE(about->findChild<QWidget*>("aboutLinks")->isVisible());
    EXPECT_TRUE(about->findChild<QPushButton*>("saveLog")->isVisible());
    closeAbout(app, about);

    d().setString(UpdateService::feedKey, "http://127.0.0.1:9/releases/latest");
    d().setString(AboutView::websiteKey, "https://korvanel.example");
    d().setString(LogHandover::supportAddressKey, "support@korvanel.example");
    EXPECT_TRUE(shownEntries(app.window, QStringLiteral("Korvanel")).contains(QStringLiteral("업데이트 확인...")));
    about = openAbout(app);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->findChild<QPushButton*>("mailLog")->isVisible());
    EXPECT_TRUE(about->findChild<QWidget*>("aboutLinks")->isVisible());
    // The log leaves by three buttons.
    QStringList logButtons;
    for (QPushButton* b : about->findChildren<QPushButton*>())
        if (b->isVisible() && b->objectName().endsWith(QStringLiteral("Log"))) logButtons << b->text();
    EXPECT_EQ(logButtons, (QStringList{"Google Drive 전송", "이메일 전송", "파일 저장"}));
    about->mailProgram = QStringLiteral("/bin/false");
    about->findChild<QPushButton*>("mailLog")->click();
    QTRY_VERIFY(!Shown::texts(about, QStringLiteral("logResult")).isEmpty());
    EXPECT_FALSE(about->resultSuccess());
    closeAbout(app, about);
    EXPECT_FALSE(app.store().showAbout.get());

    // A check the user starts against a feed that does not answer says it failed.
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("업데이트 확인...")));
    QTRY_VERIFY_WITH_TIMEOUT(app.window.sheets().currentKey() == QStringLiteral("showUpdateFailedAlert"), 20000);
    auto* box = qobject_cast<QMessageBox*>(app.window.sheets().currentDialog());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("업데이트 확인 실패: "))) << box->text().toStdString();
    box->accept();
    QTRY_VERIFY(!UpdateService::shared().showFailureAlert);
    for (const QString& key : keys) d().removeObject(key);
}

// "시작 시 마지막 폴더 자동 열기": off, the next start shows the start screen; on, the last folder.
TEST(SettingsEndToEnd, TheLastFolderOpensAtStartOnlyWhileItsSwitchIsOn) {
    d().removeObject("autoOpenLastFolder");
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    const auto flip = [](ComposedApp& app, bool expectedBefore) {
        SettingsView* view = openSettings(app);
        ASSERT_NE(view, nullptr);
        auto* box = view->findChild<QCheckBox*>("autoOpenLastFolder");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), expectedBefore);
        box->click();
        applyAndWaitForClose(app, view);
    };
    {
        ComposedApp app(dir.path(), 3);
        flip(app, true);
    }
    {
        // Decided as the window is put together: no load is even queued.
        ComposedApp restarted(QString(), 0);
        EXPECT_FALSE(restarted.store().startupMode.get().has_value());
        EXPECT_EQ(ShellTest::currentScreen(restarted.window), restarted.window.startupScreen());
        EXPECT_EQ(restarted.store().photoCount(), 0);
        flip(restarted, false);
    }
    ComposedApp again(QString(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(again.store().photoCount(), 3, 20000);
    EXPECT_EQ(again.store().folderURL(), dir.path());
    d().removeObject("autoOpenLastFolder");
}

// With the switch off the start screen's 뷰어 card does not bring the last folder back either:
// it opens the desktop folder, as when no folder was ever open.
TEST(SettingsEndToEnd, TheViewerCardLeavesTheLastFolderWhileItsSwitchIsOff) {
    QTemporaryDir dir;
    const QString last = dir.filePath(QStringLiteral("Last"));
    writeShootSettings(last);
    const QString desktop = dir.filePath(QStringLiteral("home/Desktop"));
    ASSERT_TRUE(Fixtures::writeJpeg(desktop + QStringLiteral("/DESK_0001.JPG")));
    struct Home {
        QByteArray was = qgetenv("HOME");
        ~Home() { qputenv("HOME", was); }
    } restoreHome;
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    {
        ComposedApp app(last, 3);
    }
    d().setBool("autoOpenLastFolder", false);
    {
        ComposedApp app(QString(), 0);
        auto* start = qobject_cast<StartupView*>(app.window.startupScreen());
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(ShellTest::currentScreen(app.window), start);
        auto* card = start->findChild<QAbstractButton*>(QStringLiteral("viewerCard"));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(app.store().photoCount() > 0 && !app.store().isLoading(), 20000);
        EXPECT_EQ(app.store().folderURL(), QDir::cleanPath(desktop));
        EXPECT_EQ(app.store().photoCount(), 1);
    }
    d().removeObject("autoOpenLastFolder");
}

// A refused key is said right under the row whose key was being changed, in view, not under the
// whole list.
TEST(SettingsEndToEnd, ARefusedShortcutIsSaidAtItsRow) {
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    KeyBindingStore::shared().resetAll();
    ComposedApp app(dir.path(), 3);
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    auto* tab = view->findChild<ShortcutsSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    for (int i = 0; i < view->tabs()->count(); ++i)
        if (view->tabs()->widget(i)->isAncestorOf(tab) || view->tabs()->widget(i) == tab) view->tabs()->setCurrentIndex(i);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("subTabCustom")), Qt::LeftButton);
    ShortcutsCustomView* custom = tab->customView();
    ASSERT_NE(custom, nullptr);
    using A = KeyBindingStore::Action;
    const A first = KeyBindingStore::allActions().front();
    QPushButton* change = custom->findChild<QPushButton*>(QStringLiteral("change_") + KeyBindingStore::rawValue(first));
    QTest::mouseClick(change, Qt::LeftButton);
    QTest::keyClick(custom, Qt::Key_1);
    EXPECT_FALSE(KeyBindingStore::shared().overrides().contains(first));
    QLabel* message = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QLabel* l : custom->findChildren<QLabel*>(QStringLiteral("shortcutMessage")))
            if (!l->isHidden()) message = l;
        return message && message->isVisible();
    }, 5000));
    EXPECT_TRUE(message->text().contains(QStringLiteral("'별점 매기기'"))) << message->text().toStdString();
    // Right under its row's button, and inside the visible part of the scrolled page (once the
    // page has laid the message out).
    const auto shownAt = [&] { return QRect(message->mapTo(view, QPoint(0, 0)), message->size()); };
    const QRect button(change->mapTo(view, QPoint(0, 0)), change->size());
    (void)QTest::qWaitFor([&] { return shownAt().top() >= button.bottom() - 2 && shownAt().top() - button.bottom() < 40; }, 5000);
    const QRect shown = shownAt();
    EXPECT_GE(shown.top(), button.bottom() - 2);
    EXPECT_LT(shown.top() - button.bottom(), 40);
    auto* scroll = qobject_cast<QScrollArea*>(custom->findChild<QScrollArea*>());
    ASSERT_NE(scroll, nullptr);
    const QRect viewport(scroll->viewport()->mapTo(view, QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_TRUE(viewport.contains(shown)) << "message at " << shown.y() << ", view to " << viewport.bottom();
    ShellTest::shoot(view, QStringLiteral("shortcut-refused"));
    // The next recording takes the message away.
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_FALSE(message->isVisible());
    QTest::keyClick(custom, Qt::Key_Escape);
    view->close();
}

// Text in a neutral grey within `label` on its window's picture: the colour that differs most from
// the commonest one (the background), and their contrast; nothing for coloured text.
std::optional<double> greyTextContrast(QLabel* label) {
    QWidget* window = label->window();
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    const QImage shot = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    double best = 1;
    QColor text;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const double r = SettingsBinding::contrastRatio(QColor(it.key()), QColor(background));
        if (r > best) {
            best = r;
            text = QColor(it.key());
        }
    }
    if (!text.isValid()) return std::nullopt;
    const int spread = std::max({text.red(), text.green(), text.blue()}) - std::min({text.red(), text.green(), text.blue()});
    if (spread > 24) return std::nullopt;
    return best;
}

// Every grey text of `page` (scrolled into view one by one), with what it says.
QList<QPair<QString, double>> greyTexts(QWidget* page) {
    QList<QPair<QString, double>> out;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->text().trimmed().isEmpty() || !label->isVisible()) continue;
        for (QWidget* w = label->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(label, 0, 0);
                break;
            }
        QCoreApplication::processEvents();
        if (const auto r = greyTextContrast(label)) out.append({label->text(), *r});
    }
    return out;
}

TEST(SettingsEndToEnd, SecondaryTextReadsAtLeastFourAndAHalfToOneInBothAppearances) {
    ComposedApp app(QString(), 0);
    for (const QString& appearance : {QStringLiteral("항상 라이트"), QStringLiteral("항상 다크")}) {
        SCOPED_TRACE(appearance.toStdString());
        SettingsView* view = openSettings(app);
        ASSERT_NE(view, nullptr);
        view->tabs()->setCurrentIndex(0);
        chooseSettings(view->findChild<QComboBox*>("appearance"), appearance);
        applyAndWaitForClose(app, view);
        EXPECT_EQ(app.store().isDarkMode.get(), appearance == QStringLiteral("항상 다크"));
        view = openSettings(app);
        ASSERT_NE(view, nullptr);
        int checked = 0;
        for (int i = 0; i < view->tabs()->count(); ++i) {
            view->tabs()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            for (const auto& [text, ratio] : greyTexts(view->tabs()->currentWidget())) {
                EXPECT_GE(ratio, 4.5) << "tab " << i << ": " << text.toStdString();
                ++checked;
            }
        }
        EXPECT_GT(checked, 20);
        view->close();
        AboutView* about = openAbout(app);
        ASSERT_NE(about, nullptr);
        for (const auto& [text, ratio] : greyTexts(about)) EXPECT_GE(ratio, 4.5) << "About: " << text.toStdString();
        closeAbout(app, about);
    }
    d().removeObject("appearance");
}

// Switched to light from the more menu while the settings window stays open: its grey notes take
// the light appearance's grey at once.
TEST(SettingsEndToEnd, SecondaryTextFollowsAnAppearanceSwitchedWhileTheSettingsStayOpen) {
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    d().setBool("isDarkMode", true);
    ComposedApp app(dir.path(), 3);
    ASSERT_TRUE(app.store().isDarkMode());
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    QTabBar* tabBar = view->tabs()->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(0).center());
    ASSERT_EQ(view->tabs()->currentIndex(), 0);
    QCoreApplication::processEvents();
    const auto readable = [&] {
        const auto texts = greyTexts(view->tabs()->currentWidget());
        return !texts.isEmpty() && std::all_of(texts.begin(), texts.end(), [](const auto& t) { return t.second >= 4.5; });
    };
    EXPECT_TRUE(readable());

    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row2()->moreMenu(), QStringLiteral("라이트 모드")));
    ASSERT_FALSE(app.store().isDarkMode());
    QTRY_VERIFY_WITH_TIMEOUT(readable(), 20000);
    for (const auto& [text, ratio] : greyTexts(view->tabs()->currentWidget())) EXPECT_GE(ratio, 4.5) << text.toStdString();
    view->close();
    d().removeObject("isDarkMode");
}

// "종료 시 별점/셀렉 자동 저장" decides whether the window keeps this session's size at exit; the
// marks are saved either way.
TEST(SettingsEndToEnd, AutoSaveOnExitKeepsTheWindowSizeButNeverHoldsBackMarks) {
    QTemporaryDir dir;
    writeShootSettings(dir.path());
    int stars = 2;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        d().setBool("autoSaveOnExit", on);
        d().setString("windowStartSize", "lastSize");
        d().setDouble("lastWindowWidth", 1200);
        d().setDouble("lastWindowHeight", 800);
        QString rated;
        {
            ComposedApp app(dir.path(), 3);
            SettingsEffects::showMainWindow(app.window, d());
            EXPECT_EQ(app.window.size(), QSize(1200, 800));
            app.window.resize(1100, 750);
            rated = app.store().photos()[*app.store().idx(*app.store().selectedPhotoID())].jpgURL;
            app.press(Qt::Key_0 + ++stars);
            app.window.close();
        }
        EXPECT_EQ(d().doubleValue("lastWindowWidth"), on ? 1100 : 1200);
        EXPECT_EQ(d().doubleValue("lastWindowHeight"), on ? 750 : 800);
        ComposedApp restarted(dir.path(), 3);
        // The marks are applied once the restart has read its stores.
        ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.parts.marksSettled(); }, 20000));
        for (const PhotoItem& p : restarted.store().photos())
            if (p.jpgURL == rated) EXPECT_EQ(p.rating, stars);
    }
    for (const char* key : {"autoSaveOnExit", "windowStartSize", "lastWindowWidth", "lastWindowHeight"}) d().removeObject(key);
}

// A keychain that cannot keep the secret (its keyring locked): the typed secret stays in its
// field for the next try, and the tab says the keychain's reason and what to do, once.
TEST(SettingsEndToEnd, AClientSecretTheKeychainRefusesStaysTypedWithItsReason) {
    struct Locked final : Keychain::Backend {
        Keychain::Result read(const QString&, const QString&) override { return {Keychain::Status::notFound, {}, {}}; }
        Keychain::Result write(const QString&, const QString&, const QString&) override {
            return {Keychain::Status::failed, {}, Keychain::failureText(Keychain::Failure::locked)};
        }
        Keychain::Result remove(const QString&, const QString&) override { return {Keychain::Status::ok, {}, {}}; }
    };
    Keychain::shared().setBackendForTesting(std::make_unique<Locked>());
    KeychainService::forgetCacheForTesting();
    QStringList boxes;
    SettingsHooks::shared().showMessage = [&](QWidget*, const QString&, const QString& text) { boxes << text; };
    struct Restore {
        ~Restore() {
            SettingsHooks::shared().showMessage = nullptr;
            Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
            KeychainService::forgetCacheForTesting();
        }
    } restore;
    ComposedApp app(QString(), 0);
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    view->tabs()->setCurrentIndex(0);  // "일반"
    auto* secret = view->findChild<QLineEdit*>(QStringLiteral("googleOAuthClientSecret"));
    auto* state = view->findChild<QLabel*>(QStringLiteral("googleOAuthSecretState"));
    ASSERT_TRUE(secret && state);
    secret->setFocus();
    QTest::keyClicks(secret, QStringLiteral("GOCSPX-secret"));
    QTest::keyClick(secret, Qt::Key_Return);
    const QString said = QStringLiteral("보안 비밀번호를 시스템 키체인에 저장하지 못했습니다: ") + Keychain::failureText(Keychain::Failure::locked);
    EXPECT_EQ(secret->text(), QStringLiteral("GOCSPX-secret"));
    EXPECT_EQ(state->text(), said);
    EXPECT_EQ(boxes, QStringList{said});
    // Leaving the field with the same secret does not ask the keychain, nor say it, again.
    view->findChild<QLineEdit*>(QStringLiteral("googleOAuthClientID"))->setFocus();
    EXPECT_EQ(boxes.size(), 1);
}

TEST(SettingsEndToEnd, TheGoogleSignInIsSetUpInTheGeneralTab) {
    Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
    KeychainService::forgetCacheForTesting();
    d().removeObject(QStringLiteral("googleOAuthClientID"));
    QList<QUrl> opened;
    GoogleDriveService::setBrowserOpenerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const auto signIn = [] {
        auto message = std::make_shared<std::optional<QString>>();
        GoogleDriveService::startOAuthLogin([message](std::optional<QString>, std::optional<DriveError> error) {
            *message = error ? error->message : QString();
        });
        return message;
    };
    // Without an ID every Drive feature stops at the sign-in.
    EXPECT_EQ(signIn()->value_or(QString()), QStringLiteral("Google OAuth Client ID가 설정되지 않았습니다."));

    ComposedApp app(QString(), 0);
    SettingsView* view = openSettings(app);
    ASSERT_NE(view, nullptr);
    view->tabs()->setCurrentIndex(0);  // "일반"
    auto* help = view->findChild<QLabel*>(QStringLiteral("googleOAuthHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->text().contains(QStringLiteral("데스크톱 앱"))) << help->text().toStdString();
    auto* id = view->findChild<QLineEdit*>(QStringLiteral("googleOAuthClientID"));
    auto* secret = view->findChild<QLineEdit*>(QStringLiteral("googleOAuthClientSecret"));
    ASSERT_TRUE(id && secret);
    // Typed as a person does: the ID, then the secret, each ended with Return.
    id->setFocus();
    QTest::keyClicks(id, QStringLiteral(" 1234-abc.apps.googleusercontent.com "));
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_EQ(d().string(QStringLiteral("googleOAuthClientID")), QStringLiteral("1234-abc.apps.googleusercontent.com"));
    secret->setFocus();
    QTest::keyClicks(secret, QStringLiteral("GOCSPX-secret"));
    QTest::keyClick(secret, Qt::Key_Return);
    EXPECT_EQ(Keychain::shared().readResult(QString::fromLatin1(KeychainService::service),
                                      QString::fromLatin1(KeychainService::clientSecretItem)).secret,
              QStringLiteral("GOCSPX-secret"));
    // Never shown again and never in the settings file.
    EXPECT_TRUE(secret->text().isEmpty());
    EXPECT_EQ(secret->placeholderText(), QStringLiteral("저장됨 — 바꾸려면 새로 입력"));
    for (QWidget* w = secret; w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(secret);
    ShellTest::shoot(view, QStringLiteral("settings-google-drive"));
    ASSERT_TRUE(d().synchronize());
    QFile file(d().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("GOCSPX-secret"));

    // The sign-in now goes on to the browser with that client.
    auto message = signIn();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("client_id")),
              QStringLiteral("1234-abc.apps.googleusercontent.com"));
    GoogleDriveService::cancelOAuthLogin();
    EXPECT_EQ(message->value_or(QString()), QStringLiteral("취소됨"));

    // "삭제" takes the secret out of the keychain.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("forgetGoogleClientSecret")), Qt::LeftButton);
    EXPECT_FALSE(Keychain::shared()
                     .readResult(QString::fromLatin1(KeychainService::service), QString::fromLatin1(KeychainService::clientSecretItem)).secret
                     .has_value());
    GoogleDriveService::setBrowserOpenerForTesting(nullptr);
    d().removeObject(QStringLiteral("googleOAuthClientID"));
}
