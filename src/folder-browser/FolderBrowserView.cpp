#include "folder-browser/FolderBrowserView.h"

#include "folder-browser/FolderBrowserHelpers.h"
#include "folder-browser/FolderTreeView.h"
#include "folders/FolderHistory.h"
#include "input/OpenWith.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A held key's steps go by before the sidebar's photo panels are built again.
constexpr double kPhotoTabsSettleSeconds = 0.25;

constexpr int kMinLowerHeight = 80;
constexpr int kMaxLowerHeight = 300;
constexpr double kScrollFollowDelay = 0.3;

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

QColor secondaryText(const QWidget*) { return AppTheme::textSecondary(); }

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// A square button showing one symbol on a tinted rounded square.
QToolButton* symbolButton(const QString& symbol, Icons::Tint iconColor, int iconSize, int side, const QColor& fill,
                          const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(Icons::icon(symbol, std::move(iconColor), iconSize));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFixedSize(side, side);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; }").arg(rgba(fill)));
    return b;
}

QFrame* divider(QWidget* parent, int width = 0) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    if (width > 0) line->setFixedWidth(width);
    return line;
}

// Grey placeholder of a photo tab: symbol and "사진을 선택하세요".
QWidget* placeholder(const QString& symbol, const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    auto* icon = new QLabel(w);
    Icons::setPixmap(icon, symbol, [] { return AppTheme::textSecondary(); }, 24);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* label = new QLabel(text, w);
    label->setFont(AppTheme::systemFont(11));
    label->setAlignment(Qt::AlignCenter);
    AppTheme::followAppearance(label, [label] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::textSecondary())));
    });
    col->addWidget(label);
    col->addStretch(1);
    return w;
}

// One favourite: picture, display name and its menu; a click opens the folder.
class FavoriteRow : public QWidget {
public:
    FavoriteRow(FolderBrowserView& view, FolderBrowserModel& model, const QString& folder, QWidget* parent)
        : QWidget(parent), model_(model), folder_(folder) {
        setObjectName(QStringLiteral("favoriteRow"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(6);
        auto* picture = new AsyncFolderThumbnail(folder, this);
        picture->setFixedSize(40, 30);
        row->addWidget(picture);
        name_ = new QLabel(FolderLists::favoriteNickname(folder), this);
        name_->setFont(AppTheme::systemFont(12, QFont::Medium));
        name_->setMinimumWidth(20);
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name_, 1);
        row->addSpacing(4);
        auto* more = new QToolButton(this);
        more->setObjectName(QStringLiteral("favoriteMenu"));
        more->setIcon(Icons::icon(QStringLiteral("ellipsis.circle"), [] { return AppTheme::textSecondary(); }, 11));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(more);
        QPointer<FolderBrowserView> v(&view);
        connect(menu->addAction(QStringLiteral("이름 변경")), &QAction::triggered, this, [v, folder] {
            if (v) v->renameFolderWithDialog(folder);
        });
        connect(menu->addAction(QStringLiteral("즐겨찾기에서 제거")), &QAction::triggered, this,
                [this] { model_.removeFavorite(folder_); });
        connect(menu->addAction(QStringLiteral("파일 관리자에서 열기")), &QAction::triggered, this,
                [folder] { OpenWith::openWithDefault(folder); });
        more->setMenu(menu);
        row->addWidget(more);
        connect(&model_.store(), &PhotoStore::listChanged, this, qOverload<>(&QWidget::update));
    }
    QString displayName() const { return name_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto open = model_.openFolder();
        if (!open || QDir::cleanPath(*open) != QDir::cleanPath(folder_)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, alpha(AppTheme::accent(), 0.15));
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        name_->setText(name_->fontMetrics().elidedText(FolderLists::favoriteNickname(folder_), Qt::ElideRight,
                                                       std::max(10, name_->width())));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) model_.openFavorite(folder_);
    }

private:
    FolderBrowserModel& model_;
    QString folder_;
    QLabel* name_ = nullptr;
};

}  // namespace

// ---- folder picture ----------------------------------------------------------------------------

AsyncFolderThumbnail::AsyncFolderThumbnail(const QString& folder, QWidget* parent) : QWidget(parent), folder_(folder) {}

void AsyncFolderThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadFirstImage();
}

void AsyncFolderThumbnail::loadFirstImage() {
    QPointer<AsyncFolderThumbnail> self(this);
    const QString folder = folder_;
    ConcurrentQueue::global(Qos::utility).async([self, folder] {
        QImage image = FolderBrowserHelpers::folderPicture(folder);
        if (image.isNull()) return;
        MainQueue::async([self, image = std::move(image)] {
            if (!self) return;
            self->image_ = image;
            self->update();
        });
    });
}

void AsyncFolderThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    p.setClipPath(clip);
    if (!image_.isNull()) {
        // Cover the frame, cropping what overflows.
        const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.drawImage(target, image_);
        return;
    }
    p.fillRect(rect(), QColor(128, 128, 128, 38));
    const int side = std::min(width(), height()) / 2;
    p.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side),
                 Icons::pixmap(QStringLiteral("photo"), QColor(128, 128, 128, 77), side, devicePixelRatioF()));
}

// ---- sidebar -----------------------------------------------------------------------------------

QString FolderBrowserView::title(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::metadata: return QStringLiteral("메타데이터");
    case SidebarTab::favorites: return QStringLiteral("즐겨찾기");
    case SidebarTab::editor: return QStringLiteral("편집");
    }
    return {};
}

FolderBrowserView::MetadataViews& FolderBrowserView::metadataViews() {
    static MetadataViews views;
    return views;
}

FolderBrowserModel::Hooks& FolderBrowserView::sharedHooks() {
    static FolderBrowserModel::Hooks hooks;
    return hooks;
}

FolderBrowserView::FolderBrowserView(PhotoStore& store, std::function<bool()> isExpanded,
                                     std::function<void(bool)> setExpanded, Options options, QWidget* parent)
    : QWidget(parent), store_(store), isExpanded_(std::move(isExpanded)), setExpanded_(std::move(setExpanded)),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("folderBrowser"));
    setAutoFillBackground(false);
    VolumeMonitor* volumes = options_.volumes ? options_.volumes : &VolumeMonitor::shared();
    model_ = new FolderBrowserModel(store_, options_.environment, options_.hooks, volumes, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    forms_ = new QStackedWidget(this);
    collapsed_ = buildCollapsed();
    expanded_ = buildExpanded();
    forms_->addWidget(collapsed_);
    forms_->addWidget(expanded_);
    root->addWidget(forms_);

    connect(model_, &FolderBrowserModel::favoritesChanged, this, &FolderBrowserView::rebuildFavorites);
    connect(model_, &FolderBrowserModel::selectionChanged, this, &FolderBrowserView::refreshMultiBar);
    connect(model_, &FolderBrowserModel::openFolderChanged, this, [this](const QString& path) {
        QPointer<FolderTreeView> tree(tree_);
        MainQueue::asyncAfter(kScrollFollowDelay, this, [tree, path] {
            if (tree) tree->scrollToPath(path, true);
        });
    });
    connect(&store_, &PhotoStore::selectionChanged, this, &FolderBrowserView::refreshPhotoTabs);
    connect(&store_, &PhotoStore::listChanged, this, &FolderBrowserView::refreshPhotoTabs);
    rebuildFavorites();
    refreshMultiBar();
    refreshPhotoTabs();
    refresh();
}

FolderBrowserView::~FolderBrowserView() {
    if (model_) model_->disappear();
}

void FolderBrowserView::refresh() {
    const bool open = isExpanded_ ? isExpanded_() : true;
    forms_->setCurrentWidget(open ? expanded_ : collapsed_);
}

void FolderBrowserView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    if (!appeared_) {
        appeared_ = true;
        model_->appear();
    }
}

void FolderBrowserView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden because the window is, not because the sidebar went away: keep following volumes.
    if (!window()->isVisible() && appeared_) {
        appeared_ = false;
        model_->disappear();
    }
}

void FolderBrowserView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void FolderBrowserView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
}

QWidget* FolderBrowserView::buildCollapsed() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("collapsedStrip"));
    auto* col = new QVBoxLayout(strip);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(2);
    const auto expand = [this] {
        if (setExpanded_) setExpanded_(true);
        refresh();
    };
    auto* open = symbolButton(QStringLiteral("chevron.right.2"), Icons::role(QPalette::WindowText), 14, 30, alpha(AppTheme::systemBlue(), 0.4),
                              QStringLiteral("폴더 브라우저 열기"), strip);
    connect(open, &QToolButton::clicked, this, expand);
    col->addWidget(open, 0, Qt::AlignHCenter);
    col->addSpacing(4);
    col->addWidget(divider(strip, 20), 0, Qt::AlignHCenter);
    col->addSpacing(4);
    const std::tuple<const char*, QColor, const char*> shortcuts[] = {
        {"folder.fill", AppTheme::systemBlue(), "폴더 탐색"},
        {"star.fill", AppTheme::systemYellow(), "즐겨찾기"},
        {"clock.fill", AppTheme::systemOrange(), "최근 폴더"},
    };
    for (const auto& [symbol, color, tip] : shortcuts) {
        auto* b = symbolButton(QLatin1String(symbol), [c = color] { return AppTheme::readable(c); }, 13, 28, Qt::transparent, QString::fromUtf8(tip), strip);
        connect(b, &QToolButton::clicked, this, expand);
        col->addWidget(b, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
    return strip;
}

QWidget* FolderBrowserView::buildExpanded() {
    auto* content = new QWidget(this);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(content);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(10, 8, 10, 8);
    head->setSpacing(8);
    auto* icon = new QLabel(header);
    Icons::setPixmap(icon, QStringLiteral("folder.fill"), [] { return AppTheme::readable(AppTheme::systemBlue()); }, 14);
    head->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("폴더"), header);
    title->setFont(AppTheme::systemFont(14, QFont::Bold));
    head->addWidget(title);
    head->addStretch(1);
    auto* collapse = symbolButton(QStringLiteral("chevron.left.2"), Icons::role(QPalette::WindowText), 12, 26, alpha(AppTheme::systemGray(), 0.3),
                                  QStringLiteral("폴더 브라우저 접기"), header);
    collapse->setObjectName(QStringLiteral("collapseButton"));
    connect(collapse, &QToolButton::clicked, this, [this] {
        if (setExpanded_) setExpanded_(false);
        refresh();
    });
    head->addWidget(collapse);
    col->addWidget(header);
    col->addWidget(divider(content));

    // Section header and the multi-folder bar scroll with the rows, above the first one.
    auto* treeHeader = new QWidget(content);
    auto* treeHeaderCol = new QVBoxLayout(treeHeader);
    treeHeaderCol->setContentsMargins(0, 0, 0, 0);
    treeHeaderCol->setSpacing(0);
    auto* section = new QWidget(treeHeader);
    auto* sectionRow = new QHBoxLayout(section);
    sectionRow->setContentsMargins(14, 8, 14, 4);
    sectionRow->setSpacing(4);
    auto* sectionIcon = new QLabel(section);
    Icons::setPixmap(sectionIcon, QStringLiteral("folder.fill"), [] { return AppTheme::readable(AppTheme::systemBlue()); }, 10);
    sectionRow->addWidget(sectionIcon);
    auto* sectionTitle = new QLabel(QStringLiteral("로컬 폴더").toUpper(), section);
    QFont sectionFont = AppTheme::systemFont(AppTheme::fontCaption(), QFont::DemiBold);
    sectionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    sectionTitle->setFont(sectionFont);
    AppTheme::followAppearance(sectionTitle, [sectionTitle] {
        sectionTitle->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::textDim())));
    });
    sectionRow->addWidget(sectionTitle);
    sectionRow->addStretch(1);
    treeHeaderCol->addWidget(section);
    multiBar_ = buildMultiBar();
    treeHeaderCol->addWidget(multiBar_);

    tree_ = new FolderTreeView(*model_, &options_.prompts, content);
    tree_->setHeader(treeHeader);
    col->addWidget(tree_, 1);
    col->addWidget(divider(content));

    handle_ = new QWidget(content);
    handle_->setObjectName(QStringLiteral("resizeHandle"));
    handle_->setFixedHeight(6);
    handle_->setCursor(Qt::SizeVerCursor);
    handle_->installEventFilter(this);
    col->addWidget(handle_);
    lower_ = buildLowerPanel();
    col->addWidget(lower_);
    return content;
}

QWidget* FolderBrowserView::buildMultiBar() {
    auto* outer = new QWidget(this);
    auto* outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(6, 0, 6, 4);
    auto* bar = new QFrame(outer);
    bar->setObjectName(QStringLiteral("multiSelectionBar"));
    bar->setStyleSheet(QStringLiteral("#multiSelectionBar { background: %1; border-radius: 6px; }")
                           .arg(rgba(alpha(AppTheme::systemOrange(), 0.12))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    auto* check = new QLabel(bar);
    Icons::setPixmap(check, QStringLiteral("checkmark.circle.fill"), [] { return AppTheme::readable(AppTheme::systemOrange()); }, 13);
    row->addWidget(check);
    multiCount_ = new QLabel(bar);
    multiCount_->setFont(AppTheme::systemFont(11, QFont::DemiBold));
    multiCount_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::systemOrange())));
    row->addWidget(multiCount_);
    row->addStretch(1);
    auto* openAll = new QPushButton(Icons::icon(QStringLiteral("rectangle.stack.badge.plus"), Qt::white, 12),
                                    QStringLiteral("일괄 열기"), bar);
    openAll->setFont(AppTheme::systemFont(11, QFont::DemiBold));
    openAll->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                          " padding: 3px 8px; }")
                               .arg(rgba(AppTheme::underWhite(AppTheme::systemOrange()))));
    connect(openAll, &QPushButton::clicked, this, [this] { model_->openSelectionTogether(); });
    row->addWidget(openAll);
    auto* clear = new QToolButton(bar);
    clear->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), [] { return AppTheme::textSecondary(); }, 14));
    clear->setAutoRaise(true);
    clear->setToolTip(QStringLiteral("다중 선택 해제"));
    connect(clear, &QToolButton::clicked, this, [this] { model_->clearSelection(); });
    row->addWidget(clear);
    outerRow->addWidget(bar);
    return outer;
}

void FolderBrowserView::refreshMultiBar() {
    const int count = model_->multiSelection().size();
    multiCount_->setText(QStringLiteral("%1개 선택").arg(count));
    multiBar_->setVisible(count >= 2);
    if (tree_) tree_->headerChanged();
}

QWidget* FolderBrowserView::buildLowerPanel() {
    auto* panel = new QWidget(this);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* picker = new QWidget(panel);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(6, 4, 6, 4);
    pickerRow->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    const std::pair<SidebarTab, const char*> cases[] = {
        {SidebarTab::metadata, "info.circle"}, {SidebarTab::favorites, "star.fill"}, {SidebarTab::editor, "pencil.circle"}};
    for (const auto& [tab, symbol] : cases) {
        auto* b = new QToolButton(picker);
        b->setCheckable(true);
        b->setText(title(tab));
        b->setIcon(Icons::icon(QLatin1String(symbol), Icons::role(QPalette::WindowText), 12));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFont(AppTheme::systemFont(11));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(128,128,128,0.35); padding: 2px 4px; }"
                                        "QToolButton:checked { background: rgba(128,128,128,0.35); }"));
        tabs_->addButton(b, int(tab));
        pickerRow->addWidget(b);
    }
    tabs_->button(int(tab_))->setChecked(true);
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { setSidebarTab(SidebarTab(id)); });
    col->addWidget(picker);

    tabStack_ = new QStackedWidget(panel);
    metadataTab_ = new QWidget(tabStack_);
    new QVBoxLayout(metadataTab_);
    metadataTab_->layout()->setContentsMargins(0, 0, 0, 0);
    editorTab_ = new QWidget(tabStack_);
    new QVBoxLayout(editorTab_);
    editorTab_->layout()->setContentsMargins(0, 0, 0, 0);

    auto* favorites = new QWidget(tabStack_);
    auto* favCol = new QVBoxLayout(favorites);
    favCol->setContentsMargins(0, 0, 0, 0);
    favCol->setSpacing(0);
    auto* scroll = new QScrollArea(favorites);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    favoritesBox_ = new QWidget(scroll);
    favoritesBox_->setObjectName(QStringLiteral("favoritesList"));
    favoritesRows_ = new QVBoxLayout(favoritesBox_);
    favoritesRows_->setContentsMargins(6, 0, 6, 0);
    favoritesRows_->setSpacing(0);
    scroll->setWidget(favoritesBox_);
    favCol->addWidget(scroll);

    tabStack_->addWidget(metadataTab_);
    tabStack_->addWidget(favorites);
    tabStack_->addWidget(editorTab_);
    col->addWidget(tabStack_, 1);
    panel->setFixedHeight(favoritesHeight_);
    return panel;
}

void FolderBrowserView::setSidebarTab(SidebarTab tab) {
    tab_ = tab;
    if (QAbstractButton* b = tabs_->button(int(tab))) b->setChecked(true);
    tabStack_->setCurrentIndex(int(tab));
    refreshPhotoTabs();
}

void FolderBrowserView::setFavoritesHeight(int height) {
    favoritesHeight_ = height;
    if (lower_) lower_->setFixedHeight(favoritesHeight_);
}

bool FolderBrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == handle_) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(handle_);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(handle_->rect(), QColor(128, 128, 128, 3));
            const QRectF grip(handle_->width() / 2.0 - 15, handle_->height() / 2.0 - 1.5, 30, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(128, 128, 128, 102));
            p.drawRoundedRect(grip, 2, 2);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            dragStartHeight_ = favoritesHeight_;
            dragStart_ = e->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragStartHeight_) return true;
            const int translation = e->globalPosition().toPoint().y() - dragStart_.y();
            // Dragging up makes the panel taller.
            setFavoritesHeight(std::clamp(*dragStartHeight_ - translation, kMinLowerHeight, kMaxLowerHeight));
            return true;
        }
        case QEvent::MouseButtonRelease: dragStartHeight_.reset(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderBrowserView::rebuildFavorites() {
    // A row's own menu command (remove, rename) is what asks for this rebuild, and its menu is
    // still running then: the old rows go once control is back in the event loop.
    while (QLayoutItem* item = favoritesRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QStringList favorites = model_->favorites();
    if (favorites.isEmpty()) {
        auto* hint = new QLabel(QStringLiteral("폴더를 우클릭하여 추가"), favoritesBox_);
        hint->setObjectName(QStringLiteral("favoritesHint"));
        hint->setFont(AppTheme::systemFont(11));
        hint->setContentsMargins(10, 4, 0, 4);
        AppTheme::followAppearance(hint, [hint] {
            hint->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::textSecondary())));
        });
        favoritesRows_->addWidget(hint);
    } else {
        for (const QString& folder : favorites) favoritesRows_->addWidget(new FavoriteRow(*this, *model_, folder, favoritesBox_));
    }
    favoritesRows_->addStretch(1);
}

void FolderBrowserView::renameFolderWithDialog(const QString& url) {
    if (!options_.prompts.nickname) return;
    const FolderBrowserDialogs::NicknameAnswer answer =
        options_.prompts.nickname(FolderLists::favoriteNickname(url), QFileInfo(url).fileName(), window());
    switch (answer.choice) {
    case FolderBrowserDialogs::NicknameChoice::change: model_->setNickname(url, answer.text); break;
    case FolderBrowserDialogs::NicknameChoice::restore: model_->setNickname(url, std::nullopt); break;
    case FolderBrowserDialogs::NicknameChoice::cancel: break;
    }
}

void FolderBrowserView::refreshPhotoTabs() {
    // Racing through the photos with a held key, the sidebar follows once the keys rest: building
    // its panels costs more than the rest of a step together.
    if (store_.isFastNavigation()) {
        photoTabsWork_.schedule(kPhotoTabsSettleSeconds, [this] { refreshPhotoTabs(); });
        return;
    }
    photoTabsWork_.cancel();
    if (!tabStack_) return;
    const std::optional<PhotoItem> photo = store_.selectedPhoto();
    const std::optional<QUuid> id = photo ? std::optional<QUuid>(photo->id) : std::nullopt;
    const MetadataViews& shared = metadataViews();
    const auto& setPhoto = options_.metadata.setPhoto ? options_.metadata.setPhoto : shared.setPhoto;
    const auto fill = [&](QWidget* tab, std::optional<std::optional<QUuid>>& shown, const PhotoViewFactory& factory,
                          const char* emptySymbol) {
        // The panel there takes the photo in place when it can: the next photo, or the same one's
        // new values (the editor then keeps what it shows: its text, its "저장됨" mark).
        const bool hadPhoto = shown && shown->has_value();
        if (photo && hadPhoto && setPhoto && tab->layout()->count() == 1)
            if (QWidget* panel = tab->layout()->itemAt(0)->widget(); panel && setPhoto(panel, *photo)) {
                shown = id;
                return;
            }
        if (shown.has_value() && *shown == id && !photo) return;
        shown = id;
        while (QLayoutItem* item = tab->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget* content = nullptr;
        if (!photo) content = placeholder(QLatin1String(emptySymbol), QStringLiteral("사진을 선택하세요"), tab);
        else if (factory) content = factory(*photo, tab);
        if (!content) {
            // The metadata area is not there yet: name the photo and say so.
            content = placeholder(QLatin1String(emptySymbol),
                                  QFileInfo(photo->displayURL()).fileName() + QStringLiteral("\n준비 중"), tab);
        }
        tab->layout()->addWidget(content);
    };
    // Only the tab on show is built; the other one when it is picked.
    if (tabStack_->currentWidget() == metadataTab_)
        fill(metadataTab_, shownMetadata_, options_.metadata.viewer ? options_.metadata.viewer : shared.viewer, "photo");
    else if (tabStack_->currentWidget() == editorTab_)
        fill(editorTab_, shownEditor_, options_.metadata.editor ? options_.metadata.editor : shared.editor, "pencil.slash");
}
