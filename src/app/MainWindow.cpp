#include "settings/AboutView.h"
#include "settings/SettingsView.h"
#include "settings/UpdateService.h"
#include "settings/UpdateView.h"
#include "app/MainWindow.h"
#include "app/PageWheelGuard.h"

#include "input/KeyBindings.h"
#include "input/OpenWithChooserDialog.h"

#include "app/BackgroundHooks.h"
#include "app/BrowsingView.h"
#include "app/DropHandling.h"
#include "app/DualViewerView.h"
#include "app/FullscreenView.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "app/PlaceholderView.h"
#include "platform/NotificationCenter.h"
#include "selection/KorvanelFileDialog.h"
#include "app/ProgressStackOverlay.h"
#include "app/SheetRegistry.h"
#include "export/BatchRenameView.h"
#include "export/ExportView.h"
#include "app/ShellAlertsDialog.h"
#include "selection/KorvanelImportResult.h"
#include "selection/KorvanelImportResultSheet.h"
#include "app/ShellLayout.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "app/StartupTask.h"
#include "app/ToolSheets.h"
#include "app/ToolbarButtonsView.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fusion, with tool tips after half a second.
class ShellStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Once per application: setting a style again would polish every widget again.
void applyShellStyle() {
    static QPointer<QStyle> applied;  // cleared when the application replaces the style
    if (applied)
        return;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        applied = new ShellStyle(fusion);
        QApplication::setStyle(applied);
    }
}

// The start screen until its area lands: the name, one line and the open button.
QWidget* makeStartStandIn(PhotoStore& store, const ShellActions& actions, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* col = new QVBoxLayout(page);
    col->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Korvanel"), page);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ShellTheme::font(34, QFont::Bold));
    col->addWidget(title);
    auto* line = new QLabel(QStringLiteral("폴더를 열어 사진을 불러오세요\n사진 폴더를 창에 끌어다 놓아도 됩니다"), page);
    line->setAlignment(Qt::AlignCenter);
    line->setFont(ShellTheme::font(14));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    col->addWidget(line);
    col->addSpacing(18);
    auto* open = new QPushButton(QStringLiteral("폴더 열기..."), page);
    open->setObjectName(QStringLiteral("startOpenFolder"));
    open->setMinimumWidth(180);
    open->setMinimumHeight(34);
    open->setFont(ShellTheme::font(14, QFont::DemiBold));
    open->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: white; border: none; border-radius: 8px;"
                                       " padding: 6px 18px; } QPushButton:pressed { background: #0060df; }"));
    QObject::connect(open, &QPushButton::clicked, page, [&store, &actions, page] {
        if (actions.openFolder) {
            actions.openFolder();
            return;
        }
        const QString dir = QFileDialog::getExistingDirectory(
            page->window(), QStringLiteral("사진이 있는 폴더를 선택하세요 (jpg/raw 하위 폴더도 자동 스캔)"),
            PhotoStore::dialogStartFolder(store.defaults()));
        if (!dir.isEmpty())
            store.loadFolder(dir, true);
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(open);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(2);
    return page;
}

// The tethering screen's content, put into its page the first time it is shown.
void buildTethering(QWidget* page, PhotoStore& store, const ShellSlots& views) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget(page);
    header->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = new ChipButton(header);
    back->setObjectName(QStringLiteral("tetherBack"));
    back->setSymbol(QStringLiteral("chevron.left"), ShellTheme::accent(), 14);
    back->setLabel(QStringLiteral("돌아가기"), ShellTheme::accent(), ShellTheme::font(13));
    back->setSpacing(6);
    back->setPadding(12, 8);
    QObject::connect(back, &QAbstractButton::clicked, page, [&store] { store.startupMode = std::nullopt; });
    row->addWidget(back);
    row->addStretch(1);
    auto* title = new QLabel(QStringLiteral("테더링"), header);
    title->setFont(ShellTheme::font(14, QFont::DemiBold));
    row->addWidget(title);
    row->addStretch(1);
    row->addSpacing(80);
    col->addWidget(header);
    auto* line = new QFrame(page);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ShellTheme::separator().name(QColor::HexArgb)));
    col->addWidget(line);
    col->addWidget(views.tetherView ? views.tetherView(store, page)
                                    : new PlaceholderView(QStringLiteral("준비 중"), page),
                   1);
}

// A menu command's key comes from the key table and reaches every window of the application (the
// dual viewer and quick look too).
void setMenuKey(QAction* action, const char* id) {
    action->setShortcut(KeyBindings::sequence(QString::fromLatin1(id)));
    action->setShortcutContext(Qt::ApplicationShortcut);
    // A held key runs its command once.
    action->setAutoRepeat(false);
}

void applyPalette(bool dark) {
    ShellTheme::setDark(dark);
    QPalette pal;
    if (dark) {
        pal.setColor(QPalette::Window, QColor(30, 30, 32));
        pal.setColor(QPalette::WindowText, QColor(235, 235, 240));
        pal.setColor(QPalette::Base, QColor(24, 24, 26));
        pal.setColor(QPalette::AlternateBase, QColor(36, 36, 38));
        pal.setColor(QPalette::Text, QColor(235, 235, 240));
        pal.setColor(QPalette::Button, QColor(52, 52, 56));
        pal.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        pal.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
        pal.setColor(QPalette::ToolTipText, QColor(235, 235, 240));
        pal.setColor(QPalette::Mid, QColor(60, 60, 64));
        pal.setColor(QPalette::Dark, QColor(18, 18, 20));
        pal.setColor(QPalette::Light, QColor(70, 70, 74));
        pal.setColor(QPalette::Disabled, QPalette::Text, QColor(235, 235, 245, 90));
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(235, 235, 245, 90));
        pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(235, 235, 245, 90));
    } else {
        pal.setColor(QPalette::Window, QColor(236, 236, 236));
        pal.setColor(QPalette::WindowText, QColor(28, 28, 30));
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        pal.setColor(QPalette::AlternateBase, QColor(245, 245, 247));
        pal.setColor(QPalette::Text, QColor(28, 28, 30));
        pal.setColor(QPalette::Button, QColor(250, 250, 250));
        pal.setColor(QPalette::ButtonText, QColor(28, 28, 30));
        pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
        pal.setColor(QPalette::ToolTipText, QColor(28, 28, 30));
    }
    // The accent as a fill under white text, and as the colour of a link on the window.
    pal.setColor(QPalette::Highlight, AppTheme::underWhite(ShellTheme::accent()));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Link, AppTheme::readableOn(ShellTheme::accent(), pal.color(QPalette::Window)));
    QApplication::setPalette(pal);
    // Hints and secondary texts take the theme's secondary grey of this palette, which reads 4.5:1.
    pal.setColor(QPalette::PlaceholderText, AppTheme::textSecondary());
    QApplication::setPalette(pal);
    // Thin, rounded scroll bars that stay visible.
    const QString handle = dark ? QStringLiteral("rgba(255,255,255,70)") : QStringLiteral("rgba(0,0,0,70)");
    qApp->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 30px; margin: 2px; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
        "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 30px; margin: 2px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QToolTip { padding: 4px 8px; border-radius: 5px; }")
                            .arg(handle));
}

} // namespace

MainWindow::MainWindow(PhotoStore& store, ShellActions actions, ShellSlots views, QWidget* parent)
    : QMainWindow(parent), store_(store), actions_(std::move(actions)), views_(std::move(views)) {
    applyShellStyle();
    PageWheelGuard::install();
    applyAppearance();
    setWindowTitle(windowTitleText());
    setMinimumSize(1024, 700);
    std::optional<QSize> area;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry().size();
    resize(ShellLayout::defaultWindowSize(area));
    setAcceptDrops(true);

    auto* root = new QWidget(this);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    screens_ = new QStackedWidget(root);
    screens_->setObjectName(QStringLiteral("rootScreens"));
    startup_ = views_.startupView ? views_.startupView(store_, screens_) : makeStartStandIn(store_, actions_, screens_);
    // Built when first shown: most starts never go there.
    tethering_ = new QWidget(screens_);
    browsing_ = new BrowsingView(store_, actions_, views_, screens_);
    fullscreen_ = new FullscreenView(store_, actions_, views_, [this] { setShowFullscreen(false); }, screens_);
    for (QWidget* w : {startup_, tethering_, static_cast<QWidget*>(browsing_), static_cast<QWidget*>(fullscreen_)})
        screens_->addWidget(w);
    rootLayout->addWidget(screens_);
    setCentralWidget(root);
    progress_ = new ProgressStackOverlay(store_, root);
    toast_ = new ToastOverlay(store_, root);

    hooks_ = new BackgroundHooks(store_, actions_.background, this);
    sheets_ = new SheetRegistry(this, this);
    registerSheets();
    ToolSheets::install(*sheets_, store_);
    buildMenus();

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::progressChanged, &PhotoStore::sheetsChanged})
        connect(&store_, signal, this, &MainWindow::refreshScreen);
    connect(&store_, &PhotoStore::sheetsChanged, this, &MainWindow::onSheetsChanged);
    connect(&store_, &PhotoStore::settingsChanged, this, &MainWindow::applyAppearance);
    connect(&store_, &PhotoStore::listChanged, this,
            [this] { exportSelection_->setEnabled(!store_.photos->isEmpty()); });
    refreshScreen();
    onSheetsChanged();
    backupFailedToken_ = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ImportSelectionBackupFailed"), Delivery::MainThread,
        [this](const Notification& n) {
            if (!n.userInfo.value(QStringLiteral("cancelled")).toBool())
                LastingMessage::show(store_, QStringLiteral("셀렉 백업 파일을 읽을 수 없습니다"));
        },
        this);
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(UserDefaults::troubleNotification), Delivery::MainThread,
        [this](const Notification& n) {
            if (n.object.toString() == store_.defaults().filePath() && startupTaskRan_) tellSettingsTroubles();
        },
        this);
}

void MainWindow::tellSettingsTroubles() {
    QStringList messages;
    for (const UserDefaults::Trouble& t : store_.defaults().takeTroubles()) messages << t.message;
    if (messages.isEmpty()) return;
    // Settings that are not the saved ones, or will not be: told in a box that stays until read.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("설정"), messages.join(QStringLiteral("\n\n")),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

MainWindow::~MainWindow() {
    NotificationCenter::defaultCenter().removeObserver(backupFailedToken_);
    teardownMonitors();
    if (dual_)
        dual_->deleteLater();
}

QString MainWindow::windowTitleText() {
    return ShellTexts::windowTitle();
}

void MainWindow::applyAppearance() {
    const bool dark = store_.isDarkMode();
    if (appliedDark_ && *appliedDark_ == dark)
        return;
    appliedDark_ = dark;
    applyPalette(dark);
    if (browsing_)
        browsing_->refreshAppearance();
}

void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu(QStringLiteral("Korvanel"));
    connect(app->addAction(QStringLiteral("Korvanel 정보")), &QAction::triggered, this, [this] { store_.showAbout = true; });
    checkUpdate_ = app->addAction(QStringLiteral("업데이트 확인..."));
    connect(checkUpdate_, &QAction::triggered, this, [this] {
        if (actions_.checkForUpdate)
            actions_.checkForUpdate(true);
        else
            SheetRegistry::showPlaceholder(QStringLiteral("업데이트 확인"), this);
    });
    // Offered also without a feed address: choosing it then says the check is not set up.
    const auto offerUpdateCheck = [this] {
        checkUpdate_->setEnabled(!(actions_.isCheckingForUpdate && actions_.isCheckingForUpdate()));
    };
    offerUpdateCheck();
    connect(app, &QMenu::aboutToShow, this, offerUpdateCheck);
    app->addSeparator();
    QAction* settings = app->addAction(QStringLiteral("설정..."));
    setMenuKey(settings, "settings");
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    // The desktop application the RAW files of "RAW 편집기에서 열기" go to.
    connect(app->addAction(QStringLiteral("RAW 편집기 선택...")), &QAction::triggered, this, [this] {
        auto* dialog = new OpenWithChooserDialog(store_.defaults(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("종료"));
    setMenuKey(quit, "quit");
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* file = menuBar()->addMenu(QStringLiteral("파일"));
    QAction* open = file->addAction(QStringLiteral("폴더 열기..."));
    setMenuKey(open, "openFolder");
    connect(open, &QAction::triggered, this, [this] {
        if (actions_.openFolder) {
            actions_.openFolder();
            return;
        }
        const QString dir =
            QFileDialog::getExistingDirectory(this, QStringLiteral("사진이 있는 폴더를 선택하세요 (jpg/raw 하위 폴더도 자동 스캔)"),
                                              PhotoStore::dialogStartFolder(store_.defaults()));
        if (!dir.isEmpty())
            store_.loadFolder(dir, true);
    });
    QAction* zip = file->addAction(QStringLiteral("ZIP 파일 열기..."));
    setMenuKey(zip, "openZip");
    connect(zip, &QAction::triggered, this, &MainWindow::openZip);

    QMenu* select = menuBar()->addMenu(QStringLiteral("셀렉"));
    exportSelection_ = select->addAction(QStringLiteral("셀렉 내보내기..."));
    setMenuKey(exportSelection_, "exportSelectionFile");
    exportSelection_->setEnabled(!store_.photos->isEmpty());
    connect(exportSelection_, &QAction::triggered, this, &MainWindow::exportSelection);
    importSelection_ = select->addAction(QStringLiteral("셀렉 가져오기..."));
    setMenuKey(importSelection_, "importSelectionFile");
    connect(importSelection_, &QAction::triggered, this, &MainWindow::importSelection);
}

void MainWindow::registerSheets() {
    auto flag = [this](Published<bool>& f) {
        return std::pair<std::function<bool()>, std::function<void()>>([&f] { return f(); }, [&f] { f = false; });
    };
    auto add = [&](const char* key, const QString& title, Published<bool>& f, SheetRegistry::Factory make = {}) {
        auto [raised, lower] = flag(f);
        sheets_->add({QString::fromLatin1(key), title, raised, lower, std::move(make)});
    };
    // Chain order: sheets first, then the import, AI and compare entries, then the confirmations.
    add("showBatchRename", QStringLiteral("일괄 이름 변경"), store_.showBatchRename,
        [this](QWidget* parent) { return new BatchRenameView(store_, parent); });
    add("showBurstPickerDialog", QStringLiteral("연속 촬영 베스트 컷"), store_.showBurstPickerDialog);
    add("showPreferenceTrainingDialog", QStringLiteral("취향 학습"), store_.showPreferenceTrainingDialog);
    add("showMetadataEditor", QStringLiteral("메타데이터 편집"), store_.showMetadataEditor);
    add("showExportSheet", QStringLiteral("내보내기"), store_.showExportSheet,
        [this](QWidget* parent) { return new ExportView(store_, parent); });
    add("showContactSheet", QStringLiteral("컨택트시트 PDF"), store_.showContactSheet);
    add("showMatchingSheet", QStringLiteral("매칭"), store_.showMatchingSheet);
    add("showShortcutHelp", QStringLiteral("단축키 안내"), store_.showShortcutHelp);
    add("showAbout", QStringLiteral("Korvanel 정보"), store_.showAbout, [](QWidget* parent) { return new AboutView(parent); });
    add("showSmartSelect", QStringLiteral("스마트 셀렉"), store_.showSmartSelect);
    add("showSmartCull", QStringLiteral("스마트 컬링"), store_.showSmartCull);
    add("showBatchProcess", QStringLiteral("배치 처리"), store_.showBatchProcess);
    add("showCustomPrompt", QStringLiteral("AI 분류 프롬프트"), store_.showCustomPrompt);
    add("showImportResult", QStringLiteral("셀렉 가져오기 완료"), store_.showImportResult, [this](QWidget* parent) {
        // The menu's import hands its outcome over; an import raised elsewhere leaves it in the store.
        const auto& stored = store_.lastImportResult;
        const QString text =
            lastImport_ ? ShellTexts::importResultMessage(true, lastImport_->matched, lastImport_->unmatched,
                                                          stored ? stored->oversizeDrawings : QStringList())
            : stored    ? ShellTexts::importResultMessage(true, int(stored->matched.size()), stored->unmatched, stored->oversizeDrawings)
                        : ShellTexts::importResultMessage(false, 0, {});
        const QString title = ShellTexts::importResultTitle(lastImport_ || stored);
        lastImport_.reset();
        return ShellAlerts::makeImportResultAlert(title, text, parent);
    });
    add("showKorvanelImportSheet", QStringLiteral("가져오기 결과"), store_.showKorvanelImportSheet,
        [this](QWidget* parent) { return new KorvanelImportResultSheet(store_, parent); });
    add("showAIClassifyResult", QStringLiteral("AI 분류 결과"), store_.showAIClassifyResult,
        [this](QWidget* parent) { return new AIClassifyResultSheet(store_, actions_, parent); });
    add("showOrganizePrompt", QStringLiteral("AI 분류 완료"), store_.showOrganizePrompt,
        [this](QWidget* parent) { return ShellAlerts::makeOrganizePrompt(store_, actions_, parent); });
    add("showFaceCompare", QStringLiteral("표정 비교"), store_.showFaceCompare);
    add("showCompare", QStringLiteral("비교 보기"), store_.showCompare);
    add("showSlideshow", QStringLiteral("슬라이드쇼"), store_.showSlideshow);
    add("showMap", QStringLiteral("GPS 지도"), store_.showMap);
    if (actions_.upToDateAlertRaised) {
        sheets_->add({QStringLiteral("showUpToDateAlert"), QStringLiteral("업데이트 확인"), actions_.upToDateAlertRaised,
                      actions_.lowerUpToDateAlert, [this](QWidget* parent) {
                          return ShellAlerts::makeUpToDateAlert(
                              actions_.currentVersion ? actions_.currentVersion() : QStringLiteral(KORVANEL_VERSION), parent);
                      }});
    }
    // The update check's sheet and its failure alert.
    UpdateService& updates = UpdateService::shared();
    sheets_->add({QStringLiteral("showUpdateSheet"), QStringLiteral("업데이트"), [&updates] { return updates.showUpdateSheet; },
                  [&updates] { updates.laterPressed(); }, [&updates](QWidget* parent) { return new UpdateView(updates, parent); }});
    sheets_->add({QStringLiteral("showUpdateFailedAlert"), QStringLiteral("업데이트 확인"), [&updates] { return updates.showFailureAlert; },
                  [&updates] { updates.showFailureAlert = false; }, [&updates](QWidget* parent) -> QDialog* {
                      auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("업데이트 확인"), updates.failureMessage,
                                                  QMessageBox::Ok, parent);
                      box->setObjectName(QStringLiteral("updateFailedAlert"));
                      return box;
                  }});
    connect(&updates, &UpdateService::changed, this, &MainWindow::syncSheets);
    add("showDeleteConfirm", QStringLiteral("목록에서 제거"), store_.showDeleteConfirm,
        [this](QWidget* parent) { return ShellAlerts::makeRemoveFromListConfirm(store_, actions_, parent); });
    add("showDeleteOriginalConfirm", ShellTexts::trashTitle(), store_.showDeleteOriginalConfirm,
        [this](QWidget* parent) { return ShellAlerts::makeTrashConfirm(store_, actions_, parent); });
}

void MainWindow::openSettings() {
    if (settings_) {
        settings_->raise();
        settings_->activateWindow();
        return;
    }
    settings_ = new SettingsView(store_, this);
    settings_->setAttribute(Qt::WA_DeleteOnClose);
    settings_->show();
}

void MainWindow::refreshScreen() {
    const std::optional<StartupMode> mode = store_.startupMode();
    const auto screen = ShellLayout::rootScreen(mode == StartupMode::tethering, mode == StartupMode::viewer,
                                                !store_.photos->isEmpty(), store_.isLoading(), showFullscreen_);
    QWidget* target = startup_;
    switch (screen) {
    case ShellLayout::RootScreen::startup: target = startup_; break;
    case ShellLayout::RootScreen::tethering:
        if (!tethering_->layout())
            buildTethering(tethering_, store_, views_);
        target = tethering_;
        break;
    case ShellLayout::RootScreen::fullscreen: target = fullscreen_; break;
    case ShellLayout::RootScreen::browsing: target = browsing_; break;
    }
    if (screens_->currentWidget() != target)
        screens_->setCurrentWidget(target);
    progress_->raise();
    toast_->raise();
}

void MainWindow::setShowFullscreen(bool show) {
    if (showFullscreen_ == show)
        return;
    showFullscreen_ = show;
    if (show)
        fullscreen_->refresh();
    refreshScreen();
}

void MainWindow::onSheetsChanged() {
    if (store_.showFullscreenPreview()) {
        // Take the request and reset it, so the next request is again a change.
        store_.showFullscreenPreview = false;
        setShowFullscreen(true);
    }
    if (store_.showDualViewer() && !dual_) {
        openDualViewer();
    } else if (!store_.showDualViewer() && dual_) {
        DualViewerView* window = dual_;
        dual_ = nullptr;
        window->close();
    }
    sheets_->sync();
}

void MainWindow::syncSheets() {
    sheets_->sync();
}

void MainWindow::openDualViewer() {
    if (dual_)
        return;
    QScreen* screen = DualViewerView::chooseScreen();
    if (!screen)
        return;
    auto* window = new DualViewerView(store_, views_);
    window->setKeyTarget(this);
    window->setGeometry(ShellLayout::dualViewerFrame(screen->geometry()));
    connect(window, &DualViewerView::closing, this, [this, window] {
        if (dual_ == window) {
            dual_ = nullptr;
            store_.showDualViewer = false;
        }
    });
    dual_ = window;
    // The viewer comes to the front with the keyboard; its keys cull as the main window's do.
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus();
}

void MainWindow::openZip() {
    std::optional<QString> path;
    if (chooseZipFile) {
        path = chooseZipFile();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("사진이 포함된 ZIP 파일을 선택하세요"),
                                                            PhotoStore::dialogStartFolder(store_.defaults()),
                                                            QStringLiteral("ZIP (*.zip)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path && actions_.openZipFile)
        actions_.openZipFile(*path);
}

void MainWindow::exportSelection() {
    const std::optional<QString> folder = store_.folderURL();
    QString name = folder ? QFileInfo(*folder).fileName() : QString();
    if (!folder)
        name = QStringLiteral("Korvanel");
    if (!actions_.exportSelection)
        return;
    const std::optional<QString> written = actions_.exportSelection(name);
    if (written && actions_.revealInFileManager)
        actions_.revealInFileManager(*written);
}

void MainWindow::importSelection() {
    // The file is chosen first; only then is it applied, to the list as it is at that moment.
    std::optional<QString> file;
    if (chooseSelectionFile) {
        file = chooseSelectionFile();
    } else {
        file = KorvanelFileDialog::openPanel(this)();
    }
    if (!file || !actions_.importSelectionFile)
        return;
    QPointer<MainWindow> self(this);
    actions_.importSelectionFile(*file, [self](std::optional<SelectionImportOutcome> outcome) {
        if (!self || !outcome)
            return;
        self->lastImport_ = outcome;
        self->store_.invalidateFilterCache();
        self->store_.showImportResult = true;
    });
}

void MainWindow::activateFromAnotherLaunch() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

bool MainWindow::handleDrop(const QList<QUrl>& urls) {
    for (const QString& folder : DropHandling::droppedFolders(urls)) {
        // Saved marks are restored on every way of opening a folder, drops included.
        QTimer::singleShot(0, this, [this, folder] { store_.loadFolder(folder, true); });
    }
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    handleDrop(e->mimeData()->urls());
    e->acceptProposedAction();
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        setShowFullscreen(false);
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    setupMonitors();
    hooks_->installProviders();
    if (!startupTaskRan_) {
        startupTaskRan_ = true;
        QTimer::singleShot(0, this, [this] {
            StartupTask::run(store_.defaults(), actions_);
            tellSettingsTroubles();
        });
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    teardownMonitors();
    if (dual_) {
        DualViewerView* window = dual_;
        dual_ = nullptr;
        window->close();
    }
    QMainWindow::closeEvent(e);
}

void MainWindow::setupMonitors() {
    if (monitorsInstalled_)
        return;
    qApp->installEventFilter(this);
    monitorsInstalled_ = true;
}

void MainWindow::teardownMonitors() {
    if (monitorsInstalled_) {
        qApp->removeEventFilter(this);
        monitorsInstalled_ = false;
    }
    if (actions_.cancelSweeper)
        actions_.cancelSweeper();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::BackButton || m->button() == Qt::ForwardButton) {
            // Side buttons step through the folder history after the event is handled.
            const bool back = m->button() == Qt::BackButton;
            QTimer::singleShot(0, this, [this, back] {
                const auto& step = back ? actions_.navigateBack : actions_.navigateForward;
                if (step)
                    step();
            });
            return true;
        }
        if (m->button() == Qt::LeftButton && actions_.notifySweeperActivity)
            actions_.notifySweeperActivity();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::Wheel:
        if (actions_.notifySweeperActivity)
            actions_.notifySweeperActivity();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
