#include "app/ToolbarRow1Bar.h"

#include "app/FilterControlsBar.h"
#include "model/Icons.h"
#include "app/SelectionInfoBadgeView.h"
#include "app/SheetRegistry.h"
#include "app/ShellTheme.h"
#include "app/ToolbarButtonsView.h"
#include "metadata/MetadataEditing.h"
#include "store/PhotoStore.h"

#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>

namespace {

// Small indeterminate spinner of the loading state.
class MiniSpinner : public QWidget {
public:
    explicit MiniSpinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void showEvent(QShowEvent*) override {
        if (!timer_)
            timer_ = startTimer(90);
    }
    void hideEvent(QHideEvent*) override {
        if (timer_)
            killTimer(timer_);
        timer_ = 0;
    }
    void timerEvent(QTimerEvent*) override {
        phase_ = (phase_ + 1) % 8;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45.0);
            const int age = (phase_ - i + 8) % 8;
            p.setPen(QPen(ShellTheme::withAlpha(ShellTheme::textSecondary(), 1.0 - age / 9.0), 1.6, Qt::SolidLine,
                          Qt::RoundCap));
            p.drawLine(QPointF(0, -6.5), QPointF(0, -3.5));
            p.restore();
        }
    }

private:
    int timer_ = 0;
    int phase_ = 0;
};

QAction* addItem(QMenu* menu, const QString& title, const QString& symbol, std::function<void()> action) {
    QAction* a = menu->addAction(Icons::icon(symbol, Icons::role(QPalette::WindowText)),
                                 title);
    QObject::connect(a, &QAction::triggered, menu, [action] {
        if (action)
            action();
    });
    return a;
}

// A command whose area is not built yet still answers, with the "준비 중" stand-in.
void runOrNotReady(const std::function<void()>& action, const QString& title, QWidget* parent) {
    if (action)
        action();
    else
        SheetRegistry::showPlaceholder(title, parent);
}

} // namespace

ToolbarRow1Bar::ToolbarRow1Bar(PhotoStore& store, const ShellActions& actions, const ShellSlots& views,
                               QWidget* parent)
    : QWidget(parent), store_(store), actions_(actions) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(6);

    home_ = ToolbarButtons::iconButton(QStringLiteral("house.fill"), false, [this] { goToStartScreen(); }, this);
    home_->setToolTip(QStringLiteral("시작 화면으로 돌아가기"));
    row->addWidget(home_);
    sidebar_ = ToolbarButtons::iconButton(QStringLiteral("sidebar.leading"), false,
                                          [this] { store_.showFolderBrowser = !store_.showFolderBrowser(); }, this);
    sidebar_->setToolTip(QStringLiteral("폴더 브라우저"));
    row->addWidget(sidebar_);

    pathGroup_ = new QWidget(this);
    auto* pathRow = new QHBoxLayout(pathGroup_);
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(6);
    if (views.breadcrumbPathView) {
        pathRow->addWidget(views.breadcrumbPathView(store_, pathGroup_));
    } else {
        pathFallback_ = new QLabel(pathGroup_);
        pathFallback_->setFont(ShellTheme::font(ShellTheme::fontBody(), QFont::Medium));
        pathFallback_->setMaximumWidth(420);
        pathRow->addWidget(pathFallback_);
    }
    pathRow->addSpacing(12 - pathRow->spacing());
    recursive_ = new ChipButton(pathGroup_);
    const QColor orange = ShellTheme::systemColor("orange");
    recursive_->setSymbol(QStringLiteral("folder.badge.plus"), orange, 10);
    recursive_->setLabel(QStringLiteral("하위 포함"), orange, ShellTheme::font(ShellTheme::fontMicro(), QFont::Medium));
    recursive_->setSpacing(3);
    recursive_->setPadding(6, 3);
    recursive_->setBackground(ShellTheme::withAlpha(orange, 0.15));
    recursive_->setRadius(-1);
    connect(recursive_, &QAbstractButton::clicked, this, [this] {
        if (actions_.exitRecursiveMode)
            actions_.exitRecursiveMode();
    });
    pathRow->addWidget(recursive_);
    if (views.performanceProfilePicker) {
        pathRow->addWidget(views.performanceProfilePicker(store_, pathGroup_));
    }
    badge_ = new ActiveFilterBadge(store_, FilterHooks{actions_.clearVisualSearch}, pathGroup_);
    pathRow->addWidget(badge_);
    row->addWidget(pathGroup_);

    spinner_ = new MiniSpinner(this);
    row->addWidget(spinner_);
    selectionBadge_ = new SelectionInfoBadge(store_, this);
    row->addWidget(selectionBadge_);
    row->addStretch(1);
    row->addSpacing(4);

    thumbs_ = new CompactProgressView(ShellTheme::systemColor("green"), this);
    row->addWidget(thumbs_);
    conversion_ = new CompactProgressView(orange, this);
    conversion_->setStopAction([this] { store_.conversionCancelled = true; });
    row->addWidget(conversion_);

    tools_ = new QWidget(this);
    auto* toolRow = new QHBoxLayout(tools_);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(6);
    auto* divider = new QFrame(tools_);
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38);"));
    toolRow->addWidget(divider);

    const QColor cyan = ShellTheme::systemColor("cyan");
    auto* client = ToolbarButtons::actionLabel(QStringLiteral("person.crop.rectangle"), QStringLiteral("클라이언트"), cyan,
                                               tools_);
    client->setToolTip(QStringLiteral("클라이언트 셀렉 보내기/가져오기"));
    clientMenu_ = new QMenu(client);
    addItem(clientMenu_, QStringLiteral("사진 업로드 + 링크 생성"), QStringLiteral("icloud.and.arrow.up"),
            [this] { runOrNotReady(actions_.clientRequestStart, QStringLiteral("사진 업로드 + 링크 생성"), this); });
    addItem(clientMenu_, QStringLiteral("내 세션 목록"), QStringLiteral("list.clipboard"),
            [this] { runOrNotReady(actions_.clientShowSessionList, QStringLiteral("내 세션 목록"), this); });
    addItem(clientMenu_, QStringLiteral("Apps Script 프록시 설정"), QStringLiteral("network.badge.shield.half.filled"),
            [this] { runOrNotReady(actions_.clientShowProxySetup, QStringLiteral("Apps Script 프록시 설정"), this); });
    clientMenu_->addSeparator();
    addItem(clientMenu_, QStringLiteral("Drive에서 가져오기"), QStringLiteral("icloud.and.arrow.down"),
            [this] { runOrNotReady(actions_.importClientSelectionFromDrive, QStringLiteral("Drive에서 가져오기"), this); });
    client->setPopupMenu(clientMenu_);
    toolRow->addWidget(client);

    auto* exportButton = ToolbarButtons::actionLabel(QStringLiteral("square.and.arrow.up"), QStringLiteral("내보내기"),
                                                     orange, tools_);
    exportButton->setToolTip(QStringLiteral("내보내기 / 배치 처리"));
    exportMenu_ = new QMenu(exportButton);
    addItem(exportMenu_, QStringLiteral("내보내기 (Ctrl+E)"),
            QStringLiteral("square.and.arrow.up"),
            [this] { store_.showExportSheet = true; });
    addItem(exportMenu_, QStringLiteral("배치 처리 (리사이즈+워터마크)"), QStringLiteral("photo.on.rectangle.angled"),
            [this] { store_.showBatchProcess = true; });
    exportMenu_->addSeparator();
    addItem(exportMenu_, QStringLiteral("컨택트시트 PDF"), QStringLiteral("tablecells"),
            [this] { store_.showContactSheet = true; });
    addItem(exportMenu_, QStringLiteral("메타데이터 편집"), QStringLiteral("doc.badge.gearshape"), [this] {
        // Selected folders have no metadata of their own: the photos decide, and with none the
        // editor does not open.
        store_.metadataEditorMode = MetadataEditing::selectedPhotosInListOrder(store_).size() > 1
                                        ? MetadataEditorMode::batch
                                        : MetadataEditorMode::single;
        if (MetadataEditing::resolveMode(store_).photos.isEmpty()) {
            store_.showToastMessage(QStringLiteral("메타데이터를 편집할 사진을 선택하세요"));
            return;
        }
        store_.showMetadataEditor = true;
    });
    exportButton->setPopupMenu(exportMenu_);
    toolRow->addWidget(exportButton);

    matching_ = ToolbarButtons::actionLabel(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("매칭"),
                                            ShellTheme::systemColor("purple"), tools_);
    matching_->setToolTip(QStringLiteral("파일명/JPG/AI 매칭 셀렉"));
    connect(matching_, &QAbstractButton::clicked, this, [this] { store_.showMatchingSheet = true; });
    toolRow->addWidget(matching_);
    if (views.gSelectButton)
        toolRow->addWidget(views.gSelectButton(store_, tools_));
    row->addWidget(tools_);

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::progressChanged,
                        &PhotoStore::sheetsChanged, &PhotoStore::settingsChanged, &PhotoStore::filtersChanged})
        connect(&store_, signal, this, &ToolbarRow1Bar::refresh);
    refresh();
}

void ToolbarRow1Bar::goToStartScreen() {
    store_.flushPendingRatings();
    store_.startupMode = std::nullopt;
    store_.photos = QList<PhotoItem>();
    store_.selectedPhotoID = std::nullopt;
    store_.selectedPhotoIDs = QSet<QUuid>();
    store_.folderURL = std::nullopt;
}

void ToolbarRow1Bar::refresh() {
    ToolbarButtons::restyleIconButton(home_, QStringLiteral("house.fill"), false);
    ToolbarButtons::restyleIconButton(sidebar_, QStringLiteral("sidebar.leading"), store_.showFolderBrowser());
    const std::optional<QString> folder = store_.folderURL();
    pathGroup_->setVisible(folder.has_value());
    if (folder && pathFallback_) {
        const QString name = QFileInfo(*folder).fileName();
        pathFallback_->setText(name.isEmpty() ? *folder : name);
        pathFallback_->setToolTip(*folder);
    }
    recursive_->setVisible(store_.isRecursiveMode());
    badge_->refresh();
    spinner_->setVisible(store_.isLoading());
    selectionBadge_->setVisible(store_.selectedPhotoCount() >= 2);  // photos, not the folder cells chosen with them
    const bool thumbs = store_.isPreloadingThumbs();
    thumbs_->setVisible(thumbs);
    if (thumbs)
        thumbs_->setProgress(store_.thumbsLoaded(), store_.thumbsTotal(), store_.thumbsETA());
    const bool converting = store_.isConverting();
    conversion_->setVisible(converting);
    if (converting)
        conversion_->setProgress(store_.conversionDone(), store_.conversionTotal(), store_.conversionETA());
    tools_->setVisible(!store_.photos->isEmpty());
}
