// The settings tabs on their own: bound controls, resets of the tab on screen, the cache folder
// choice, the export path text and recording custom shortcuts.
#include "adjustments/KeyBindingStore.h"
#include "platform/AppPaths.h"
#include "settings/CacheSizes.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/CacheSettingsTab.h"
#include "settings/ExportSettingsTab.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/PreviewSettingsTab.h"
#include "settings/SettingsHooks.h"
#include "settings/ShortcutsSettingsTab.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

UserDefaults& d() { return UserDefaults::standard(); }

void clearKeys(const QStringList& keys) {
    for (const QString& k : keys) d().removeObject(k);
}

template <typename W>
W* child(QWidget* w, const QString& name) {
    W* c = w->findChild<W*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

void postReset() { NotificationCenter::defaultCenter().post(QStringLiteral("SettingsResetTab")); }

}  // namespace

TEST(SettingsTabs, ResetWritesOnlyTheVisibleTabsKeys) {
    const QStringList general{"autoOpenLastFolder", "showFileTypeBadge", "deleteOriginalFile", "windowStartSize", "appearance",
                              "autoBackupEnabled", "uiScale", "matchByFileNumber", "skipDeleteConfirm", "showFolderPreview"};
    const QStringList preview{"previewMaxResolution", "previewCacheSize", "defaultThumbnailSize", "defaultSortMode",
                              "preferRAWOverJPG", "previewPrefetchDepth", "enableTransition"};
    clearKeys(general + preview);
    d().setBool("autoOpenLastFolder", false);
    d().setString("appearance", "dark");
    d().setDouble("uiScale", 1.3);
    d().setBool("matchByFileNumber", true);
    d().setBool("skipDeleteConfirm", false);
    d().setBool("preferRAWOverJPG", true);
    d().setDouble("previewPrefetchDepth", 6);
    d().setString("defaultSortMode", "rating");
    int started = 0, stopped = 0;
    SettingsHooks::shared().startMemoryCardMonitoring = [&] { ++started; };
    SettingsHooks::shared().stopMemoryCardMonitoring = [&] { ++stopped; };

    GeneralSettingsTab generalTab;
    PreviewSettingsTab previewTab;
    generalTab.show();
    // The backup switch acts at once, with no apply.
    child<QCheckBox>(&generalTab, "autoBackupEnabled")->click();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(d().boolValue("autoBackupEnabled"));

    postReset();  // only the general tab is on screen
    EXPECT_TRUE(d().boolValue("autoOpenLastFolder"));
    EXPECT_EQ(d().string("appearance"), QStringLiteral("system"));
    EXPECT_FALSE(d().boolValue("autoBackupEnabled"));
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(d().doubleValue("uiScale"), 1.3);
    EXPECT_TRUE(d().boolValue("matchByFileNumber"));
    EXPECT_FALSE(d().boolValue("skipDeleteConfirm"));
    EXPECT_EQ(d().string("defaultSortMode"), QStringLiteral("rating"));  // the preview tab was not on screen
    EXPECT_EQ(child<QComboBox>(&generalTab, "appearance")->currentText(), QStringLiteral("시스템"));

    generalTab.hide();
    previewTab.show();
    EXPECT_EQ(child<QComboBox>(&previewTab, "previewMaxResolution")->currentText(), QStringLiteral("원본"));
    postReset();
    EXPECT_EQ(d().string("previewMaxResolution"), QStringLiteral("1000"));
    EXPECT_EQ(child<QComboBox>(&previewTab, "previewMaxResolution")->currentText(), QStringLiteral("1000px (저사양)"));
    EXPECT_EQ(d().doubleValue("defaultThumbnailSize"), 150);
    EXPECT_EQ(d().string("defaultSortMode"), QStringLiteral("captureTime"));
    EXPECT_TRUE(d().boolValue("preferRAWOverJPG"));
    EXPECT_EQ(d().doubleValue("previewPrefetchDepth"), 6);
    SettingsHooks::shared().startMemoryCardMonitoring = nullptr;
    SettingsHooks::shared().stopMemoryCardMonitoring = nullptr;
}

// On a fresh install a photo goes to the Trash without a question; the tab must show the
// question as skipped.
TEST(SettingsTabs, AFreshInstallShowsTheTrashQuestionAsSkipped) {
    clearKeys({"skipDeleteConfirm"});
    GeneralSettingsTab tab;
    tab.show();
    auto* skip = child<QCheckBox>(&tab, "skipDeleteConfirm");
    ASSERT_NE(skip, nullptr);
    EXPECT_TRUE(skip->isChecked());
    const auto noteShown = [&] {
        for (const QLabel* l : tab.findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("확인 없이 바로 휴지통으로")) && l->isVisibleTo(&tab)) return true;
        return false;
    };
    EXPECT_TRUE(noteShown());
    skip->click();
    EXPECT_FALSE(d().boolValue("skipDeleteConfirm"));
    EXPECT_FALSE(noteShown());
    d().removeObject("skipDeleteConfirm");
}

TEST(SettingsTabs, PreviewTabTextsFollowTheStoredValues) {
    clearKeys({"previewCacheSize", "previewPrefetchDepth", "previewMaxResolution"});
    PreviewSettingsTab tab;
    tab.show();
    auto* label = child<QLabel>(&tab, "previewCacheSizeLabel");
    auto* warning = child<QLabel>(&tab, "previewCacheWarning");
    auto* prefetch = child<QLabel>(&tab, "prefetchValue");
    EXPECT_EQ(label->text(), QStringLiteral("미리보기 캐시 크기: 50장"));
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(prefetch->text(), QStringLiteral("자동 (tier 기반)"));
    child<QSlider>(&tab, "previewCacheSize")->setValue(child<QSlider>(&tab, "previewCacheSize")->value() + 1);
    EXPECT_EQ(d().doubleValue("previewCacheSize"), 55);
    EXPECT_TRUE(warning->isVisible());
    d().setDouble("previewCacheSize", 50.9);
    EXPECT_EQ(label->text(), QStringLiteral("미리보기 캐시 크기: 50장"));
    d().setDouble("previewPrefetchDepth", 1);
    EXPECT_EQ(prefetch->text(), QStringLiteral("±1장"));
    // A value no choice offers stays stored as it is.
    d().setString("previewMaxResolution", "1800");
    EXPECT_EQ(child<QComboBox>(&tab, "previewMaxResolution")->currentIndex(), -1);
    EXPECT_EQ(d().string("previewMaxResolution"), QStringLiteral("1800"));
}

TEST(SettingsTabs, ExportPathTextAndReset) {
    const std::tuple<const char*, const char*> rows[] = {{"", "선택 안 됨"},
                                                         {"/home/user/Pictures/Out", "~/Pictures/Out"},
                                                         {"/home/user", "~"},
                                                         {"/home/user2/Out", "/home/user2/Out"},
                                                         {"/media/user/SSD/Export", "/media/user/SSD/Export"}};
    for (const auto& [stored, shown] : rows)
        EXPECT_EQ(ExportSettingsTab::displayPath(stored, "/home/user"), QString::fromUtf8(shown)) << stored;

    ExportSettingsTab tab;
    tab.show();
    SettingsHooks::shared().chooseFolder = [](QWidget*, const QString&) -> std::optional<QString> { return QDir::homePath() + "/Out"; };
    child<QPushButton>(&tab, "chooseExportFolder")->click();
    EXPECT_EQ(d().string("defaultExportPath"), QDir::homePath() + "/Out");
    EXPECT_EQ(child<QLabel>(&tab, "exportPath")->text(), QStringLiteral("~/Out"));
    SettingsHooks::shared().chooseFolder = [](QWidget*, const QString&) -> std::optional<QString> { return std::nullopt; };
    child<QPushButton>(&tab, "chooseExportFolder")->click();
    EXPECT_EQ(d().string("defaultExportPath"), QDir::homePath() + "/Out");
    d().setBool("createXMPSidecar", false);
    postReset();
    EXPECT_EQ(child<QLabel>(&tab, "exportPath")->text(), QStringLiteral("선택 안 됨"));
    EXPECT_TRUE(d().boolValue("createXMPSidecar"));
    EXPECT_EQ(d().string("exportFolderStructure"), QStringLiteral("rawOnly"));
    SettingsHooks::shared().chooseFolder = nullptr;
}

TEST(SettingsTabs, CacheTabCapLocationAndSizes) {
    clearKeys({"thumbnailCacheMaxGB", "customCachePath"});
    CacheSettingsTab tab;
    QSignalSpy measured(&tab, &CacheSettingsTab::sizesRefreshed);
    tab.show();
    ASSERT_TRUE(measured.wait(5000));
    EXPECT_NE(child<QLabel>(&tab, "totalCacheSize")->text(), QStringLiteral("계산 중..."));
    // One default on every tab: missing means "자동".
    auto* value = child<QLabel>(&tab, "thumbnailCacheMaxValue");
    EXPECT_EQ(value->text(), QStringLiteral("자동"));
    d().setDouble("thumbnailCacheMaxGB", 2.5);
    EXPECT_EQ(value->text(), QStringLiteral("2.5 GB"));
    EXPECT_EQ(child<QSlider>(&tab, "thumbnailCacheMaxGB")->value(), 5);

    QTemporaryDir dir;
    QStringList messages;
    SettingsHooks::shared().showMessage = [&](QWidget*, const QString&, const QString& text) { messages << text; };
    QString chosen = dir.path();
    SettingsHooks::shared().chooseFolder = [&](QWidget*, const QString&) -> std::optional<QString> { return chosen; };
    QStringList openedFolders;
    SettingsHooks::shared().openFolder = [&](const QString& f) { openedFolders << f; };
    auto* reset = child<QPushButton>(&tab, "defaultCacheLocation");
    EXPECT_FALSE(reset->isVisible());
    child<QPushButton>(&tab, "changeCacheLocation")->click();
    EXPECT_EQ(d().string("customCachePath"), dir.path() + "/Korvanel");
    EXPECT_TRUE(reset->isVisible());
    // The caches keep their own folders: the tab measures and empties those.
    EXPECT_EQ(CacheSizes::thumbnailsFolder(), AppPaths::cacheDir() + "/thumbnails");
    EXPECT_EQ(CacheSizes::previewsFolder(), AppPaths::cacheDir() + "/previews");
    child<QPushButton>(&tab, "openCacheLocation")->click();
    EXPECT_EQ(openedFolders, QStringList{dir.path() + "/Korvanel"});

    // A folder that cannot hold the caches is refused with a message and nothing is stored.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    chosen = dir.path() + "/file";
    child<QPushButton>(&tab, "changeCacheLocation")->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("이 폴더는 캐시 위치로 쓸 수 없습니다")));
    EXPECT_EQ(d().string("customCachePath"), dir.path() + "/Korvanel");

    postReset();
    EXPECT_EQ(d().string("customCachePath"), QString());
    EXPECT_EQ(d().doubleValue("thumbnailCacheMaxGB"), 2.0);
    EXPECT_EQ(value->text(), QStringLiteral("2.0 GB"));
    EXPECT_FALSE(reset->isVisible());

    // Clearing the previews leaves their folder in place.
    tab.clearCache(CacheSettingsTab::ClearType::preview);
    EXPECT_TRUE(tab.isClearing());
    EXPECT_FALSE(child<QPushButton>(&tab, "clear2")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isClearing(); }, 10000));
    EXPECT_TRUE(QFileInfo(AppPaths::cacheDir() + "/previews").isDir());
    SettingsHooks::shared() = SettingsHooks{};
}

TEST(SettingsTabs, RecordingCustomShortcuts) {
    UserDefaults defaults(QDir::tempPath() + "/korvanel-shortcuts-test.json");
    KeyBindingStore store(defaults);
    store.resetAll();
    ShortcutsCustomView view(store);
    view.show();
    using A = KeyBindingStore::Action;
    // Each row's widgets are named after its action.
    const auto shortcut = [&](A a) { return child<QLabel>(&view, "shortcut_" + KeyBindingStore::rawValue(a))->text(); };
    const auto change = [&](A a) { return child<QPushButton>(&view, "change_" + KeyBindingStore::rawValue(a)); };
    const auto reset = [&](A a) { return child<QPushButton>(&view, "default_" + KeyBindingStore::rawValue(a)); };
    EXPECT_EQ(shortcut(A::copyAdjust), QStringLiteral("Ctrl+Shift+C"));
    EXPECT_EQ(shortcut(A::autoExposure), QStringLiteral("Alt+E"));
    EXPECT_FALSE(view.resetAllButton()->isEnabled());

    change(A::autoExposure)->click();
    EXPECT_EQ(shortcut(A::autoExposure), QStringLiteral("키를 누르세요..."));
    EXPECT_EQ(change(A::autoExposure)->text(), QStringLiteral("취소"));
    QTest::keyClick(&view, Qt::Key_Q, Qt::AltModifier);
    EXPECT_FALSE(view.recordingAction().has_value());
    EXPECT_EQ(shortcut(A::autoExposure), QStringLiteral("Alt+Q"));
    const auto stored = defaults.data("keybinding:autoExposure");
    ASSERT_TRUE(stored.has_value());
    const auto binding = KeyBindingStore::Binding::fromJSON(*stored);
    ASSERT_TRUE(binding.has_value());
    EXPECT_EQ(binding->key, QStringLiteral("q"));
    EXPECT_EQ(binding->modifiers, 4);
    EXPECT_TRUE(reset(A::autoExposure)->isEnabled());

    // Escape cancels; so does a click elsewhere. Neither binds.
    change(A::autoWB)->click();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.recordingAction().has_value());
    change(A::autoWB)->click();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view.recordingAction().has_value());
    EXPECT_FALSE(store.overrides().contains(A::autoWB));

    // A combination another action uses is refused, naming that action.
    change(A::exposureDown)->click();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(store.overrides().contains(A::exposureDown));
    const QStringList message = Shown::texts(&view, "shortcutMessage");
    ASSERT_EQ(message.size(), 1);
    EXPECT_TRUE(message[0].contains(QStringLiteral("보정값 복사"))) << message[0].toStdString();

    reset(A::autoExposure)->click();
    EXPECT_FALSE(defaults.contains("keybinding:autoExposure"));
    EXPECT_EQ(shortcut(A::autoExposure), QStringLiteral("Alt+E"));
    QFile::remove(defaults.filePath());
}

TEST(SettingsTabs, ReferenceTableNamesTheKeysTheKeyMapUses) {
    const auto& sections = ShortcutsListView::sections();
    ASSERT_EQ(sections.size(), 8);
    QStringList keys;
    for (const auto& s : sections)
        for (const auto& row : s.second) keys << row.first;
    EXPECT_TRUE(keys.contains(QStringLiteral("6 / 7 / 8 / 9")));
    EXPECT_FALSE(keys.join(' ').contains(QStringLiteral("Cmd")));
    EXPECT_FALSE(keys.join(' ').contains(QStringLiteral("Option")));
    ShortcutsSettingsTab tab;
    EXPECT_EQ(tab.selectedSubTab(), ShortcutsSettingsTab::SubTab::list);
    tab.select(ShortcutsSettingsTab::SubTab::custom);
    EXPECT_NE(tab.customView(), nullptr);
}
