#pragma once

#include "app/DualViewerView.h"
#include "app/ShellActions.h"
#include "app/ShellSlots.h"

#include <QMainWindow>
#include <QPointer>

class BackgroundHooks;
class BrowsingView;

class FullscreenView;
class PhotoStore;
class SettingsView;
class ProgressStackOverlay;
class QStackedWidget;
class SheetRegistry;
class ToastOverlay;
class UserDefaults;

// The main window: picks the screen (start, tethering, browsing, fullscreen), carries the sheets,
// alerts, overlays, menus, drops, window-level monitors and the dual viewer window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(PhotoStore& store, ShellActions actions = {}, ShellSlots views = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    static QString windowTitleText();

    PhotoStore& store() { return store_; }
    ShellActions& actions() { return actions_; }
    SheetRegistry& sheets() { return *sheets_; }
    BrowsingView* browsing() const { return browsing_; }
    FullscreenView* fullscreen() const { return fullscreen_; }
    QWidget* startupScreen() const { return startup_; }
    QWidget* tetheringScreen() const { return tethering_; }
    ProgressStackOverlay* progressStack() const { return progress_; }
    ToastOverlay* toast() const { return toast_; }
    DualViewerView* dualWindow() const { return dual_; }
    BackgroundHooks* backgroundHooks() const { return hooks_; }

    bool showFullscreen() const { return showFullscreen_; }
    void setShowFullscreen(bool show);

    QAction* exportSelectionAction() const { return exportSelection_; }
    QAction* importSelectionAction() const { return importSelection_; }
    QAction* checkUpdateAction() const { return checkUpdate_; }

    // Menu commands.
    void openZip();
    void exportSelection();
    void importSelection();
    // Files chosen by the open panels; tests replace them.
    std::function<std::optional<QString>()> chooseZipFile;
    std::function<std::optional<QString>()> chooseSelectionFile;

    // Another launch asked this window to come forward.
    void activateFromAnotherLaunch();
    // Opens the folders among dropped URLs (each on the main queue, in drop order).
    bool handleDrop(const QList<QUrl>& urls);

    void openDualViewer();
    // The settings window (one at a time).
    void openSettings();
    // Services whose flags open sheets call this after changing them.
    void syncSheets();

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void registerSheets();
    void refreshScreen();
    void onSheetsChanged();
    void applyAppearance();
    void setupMonitors();
    void teardownMonitors();
    // Says what went wrong with the settings file, each trouble once.
    void tellSettingsTroubles();

    PhotoStore& store_;
    ShellActions actions_;
    ShellSlots views_;
    SheetRegistry* sheets_ = nullptr;
    BackgroundHooks* hooks_ = nullptr;
    QStackedWidget* screens_ = nullptr;
    QWidget* startup_ = nullptr;
    QWidget* tethering_ = nullptr;
    BrowsingView* browsing_ = nullptr;
    FullscreenView* fullscreen_ = nullptr;
    ProgressStackOverlay* progress_ = nullptr;
    ToastOverlay* toast_ = nullptr;
    QPointer<DualViewerView> dual_;
    QPointer<SettingsView> settings_;
    QAction* exportSelection_ = nullptr;
    QAction* importSelection_ = nullptr;
    QAction* checkUpdate_ = nullptr;
    quint64 backupFailedToken_ = 0;
    bool showFullscreen_ = false;
    bool monitorsInstalled_ = false;
    bool startupTaskRan_ = false;
    std::optional<bool> appliedDark_;
    std::optional<SelectionImportOutcome> lastImport_;
};
