#include "app/ToolbarRow2Bar.h"

#include "app/FilterControlsBar.h"
#include "model/DelayedTooltipOverlay.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "app/RangeFilterDialog.h"
#include "app/ShellLayout.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "app/ToolbarButtonsView.h"
#include "store/PhotoStore.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

namespace {
// Menu symbols take the menu's text colour of the appearance they are drawn in.
Icons::Tint menuIconColor() {
    return Icons::role(QPalette::WindowText);
}
Icons::Tint accentTint() {
    return [] { return AppTheme::readable(ShellTheme::accent()); };
}

// The sort menu: each order with its own symbol and name, and the current one followed by a
// "checkmark" at the row's right end (a checkable item would frame its symbol instead).
class SortMenu : public QMenu {
public:
    using QMenu::QMenu;
    static constexpr const char* trailingSymbol = "trailingSymbol";

protected:
    void paintEvent(QPaintEvent* event) override {
        QMenu::paintEvent(event);
        QPainter p(this);
        const int side = 14;
        for (QAction* a : actions()) {
            if (a->property(trailingSymbol).toString().isEmpty()) continue;
            const QRect row = actionGeometry(a);
            const QColor color = a == activeAction() ? palette().color(QPalette::HighlightedText)
                                                     : palette().color(QPalette::WindowText);
            const QRect at(row.right() - 10 - side, row.center().y() - side / 2 + 1, side, side);
            p.drawPixmap(at, Icons::pixmap(a->property(trailingSymbol).toString(), color, side, devicePixelRatioF()));
        }
    }
    QSize sizeHint() const override { return QMenu::sizeHint() + QSize(24, 0); }
};
} // namespace

ToolbarRow2Bar::ToolbarRow2Bar(PhotoStore& store, const ShellActions& actions, QWidget* parent)
    : QWidget(parent), store_(store), actions_(actions) {
    setFixedHeight(36 + 6);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 10, 3);
    row->setSpacing(0);

    left_ = new QWidget(this);
    auto* leftRow = new QHBoxLayout(left_);
    leftRow->setContentsMargins(10, 0, 10, 0);
    leftRow->setSpacing(8);
    filters_ = new FilterControlsBar(store_, FilterHooks{actions_.clearVisualSearch}, left_);
    leftRow->addWidget(filters_);

    sort_ = ToolbarButtons::toolbarButton(icon(store_.sortMode()), compactLabel(store_.sortMode()), ShellTheme::accent(),
                                          false, left_);
    // The sort menu's hint waits a full second before it shows.
    DelayedTooltipOverlay::attach(sort_, QStringLiteral("정렬 / 파일 번호 범위 필터"), 1.0);
    sortMenu_ = new SortMenu(sort_);
    for (SortMode mode : allCases<SortMode>()) {
        QAction* a = sortMenu_->addAction(Icons::icon(icon(mode), menuIconColor()), rawValue(mode));
        a->setData(int(mode));
        connect(a, &QAction::triggered, this, [this, mode] { store_.sortMode = mode; });
        sortActions_.append(a);
    }
    sortMenu_->addSeparator();
    sortMenu_->addSection(QStringLiteral("필터"));
    rangeAction_ = sortMenu_->addAction(QString());
    connect(rangeAction_, &QAction::triggered, this, [this] {
        if (showRangeFilterDialog)
            showRangeFilterDialog();
        else
            runRangeFilterDialog();
    });
    rangeClear_ = sortMenu_->addAction(Icons::icon(QStringLiteral("xmark.circle"), menuIconColor()),
                                       QStringLiteral("파일 번호 필터 해제"));
    connect(rangeClear_, &QAction::triggered, this, [this] {
        store_.rangeFilterMin = std::nullopt;
        store_.rangeFilterMax = std::nullopt;
    });
    qualityMenu_ = sortMenu_->addMenu(QString());
    qualityMenu_->setObjectName(QStringLiteral("qualityFilterMenu"));
    auto* qualityGroup = new QActionGroup(qualityMenu_);
    qualityGroup->setExclusive(true);
    for (QualityFilter filter : allCases<QualityFilter>()) {
        QAction* a = qualityMenu_->addAction(rawValue(filter));
        a->setCheckable(true);
        a->setData(int(filter));
        qualityGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, filter] { store_.qualityFilter = filter; });
        qualityActions_.append(a);
    }
    sort_->setPopupMenu(sortMenu_);
    leftRow->addWidget(sort_);
    leftRow->addStretch(1);
    row->addWidget(left_, 0, Qt::AlignLeft);
    row->addStretch(1);
    row->addSpacing(8);

    auto* right = new QHBoxLayout;
    right->setSpacing(6);
    layout_ = ToolbarButtons::iconButton(QStringLiteral("sidebar.left"), false, [this] {
        store_.setLayoutMode(store_.layoutMode() == LayoutMode::gridPreview ? LayoutMode::filmstrip
                                                                            : LayoutMode::gridPreview);
    }, this);
    layout_->setToolTip(QStringLiteral("레이아웃 전환"));
    fullscreen_ = ToolbarButtons::iconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), false,
                                             [this] { store_.showFullscreenPreview = !store_.showFullscreenPreview(); },
                                             this);
    fullscreen_->setToolTip(QStringLiteral("전체화면 (Ctrl+F)"));
    dual_ = ToolbarButtons::iconButton(QStringLiteral("display.2"), false,
                                       [this] { store_.showDualViewer = !store_.showDualViewer(); }, this);
    dual_->setToolTip(QStringLiteral("듀얼 뷰어 (D)"));
    compare_ = ToolbarButtons::iconButton(QStringLiteral("square.split.2x1"), false, [this] { pressCompare(); }, this);
    compare_->setToolTip(QStringLiteral("비교 보기 (2~4장)"));
    right->addWidget(layout_);
    right->addWidget(fullscreen_);
    right->addWidget(dual_);
    right->addWidget(compare_);

    more_ = ToolbarButtons::iconButton(QStringLiteral("ellipsis.circle"), false, nullptr, this);
    more_->setToolTip(QStringLiteral("더보기"));
    moreMenu_ = new QMenu(more_);
    more_->setPopupMenu(moreMenu_);
    // Entries follow running jobs, which the refresh signals do not cover.
    connect(moreMenu_, &QMenu::aboutToShow, this, &ToolbarRow2Bar::rebuildMoreMenu);
    right->addWidget(more_);
    row->addLayout(right);

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::settingsChanged,
                        &PhotoStore::filtersChanged, &PhotoStore::sheetsChanged})
        connect(&store_, signal, this, &ToolbarRow2Bar::refresh);
    refresh();
}

void ToolbarRow2Bar::rebuildMoreMenu() {
    moreMenu_->clear();
    QAction* analysis = moreMenu_->addAction(Icons::icon(QStringLiteral("camera.metering.matrix"), menuIconColor()),
                                             QStringLiteral("품질 분석..."));
    analysis->setEnabled(!store_.isAnalyzing());
    connect(analysis, &QAction::triggered, this, [this] { store_.showAnalysisOptions = true; });
    QAction* classify = moreMenu_->addAction(Icons::icon(QStringLiteral("sparkle.magnifyingglass"), menuIconColor()),
                                             QStringLiteral("AI 분류..."));
    classify->setEnabled(!store_.isAIClassifying());
    connect(classify, &QAction::triggered, this, [this] { store_.showCustomPrompt = true; });
    moreMenu_->addSeparator();
    connect(moreMenu_->addAction(Icons::icon(QStringLiteral("map"), menuIconColor()), QStringLiteral("GPS 지도")),
            &QAction::triggered, this, [this] { store_.showMap = true; });
    connect(moreMenu_->addAction(Icons::icon(QStringLiteral("play.rectangle"), menuIconColor()), QStringLiteral("슬라이드쇼")),
            &QAction::triggered, this, [this] { store_.showSlideshow = true; });
    moreMenu_->addSeparator();
    const bool dark = store_.isDarkMode();
    connect(moreMenu_->addAction(Icons::icon(dark ? QStringLiteral("sun.max") : QStringLiteral("moon"), menuIconColor()),
                                 dark ? QStringLiteral("라이트 모드") : QStringLiteral("다크 모드")),
            &QAction::triggered, this, [this] { store_.isDarkMode = !store_.isDarkMode(); });
    connect(moreMenu_->addAction(Icons::icon(QStringLiteral("questionmark.circle"), menuIconColor()),
                                 QStringLiteral("단축키 안내")),
            &QAction::triggered, this, [this] { store_.showShortcutHelp = true; });
}

void ToolbarRow2Bar::refresh() {
    setVisible(!store_.photos->isEmpty());
    const SortMode mode = store_.sortMode();
    sort_->setSymbol(icon(mode), ShellTheme::accent(), ShellTheme::iconSmall());
    sort_->setLabel(compactLabel(mode), ShellTheme::isDark() ? QColor(Qt::white) : QColor(30, 30, 30),
                    ShellTheme::font(ShellTheme::fontBody(), QFont::Medium));
    for (QAction* a : sortActions_)
        a->setProperty(SortMenu::trailingSymbol, a->data().toInt() == int(mode) ? QStringLiteral("checkmark") : QString());
    sortMenu_->update();
    const auto min = store_.rangeFilterMin();
    const auto max = store_.rangeFilterMax();
    const bool rangeSet = min.has_value() || max.has_value();
    rangeAction_->setText(ShellTexts::rangeText(min, max));
    rangeAction_->setIcon(Icons::icon(rangeSet ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("number.circle"),
                                      rangeSet ? accentTint() : menuIconColor()));
    rangeAction_->setData(rangeSet ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("number.circle"));
    rangeClear_->setVisible(rangeSet);
    const QualityFilter quality = store_.qualityFilter();
    for (QAction* a : qualityActions_)
        a->setChecked(a->data().toInt() == int(quality));
    const bool qualitySet = quality != QualityFilter::all;
    qualityMenu_->setTitle(qualitySet ? QStringLiteral("품질 필터: ") + rawValue(quality) : QStringLiteral("품질 필터"));
    qualityMenu_->setIcon(Icons::icon(qualitySet ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("camera.metering.matrix"),
                                      qualitySet ? accentTint() : menuIconColor()));

    const bool filmstrip = store_.layoutMode() == LayoutMode::filmstrip;
    ToolbarButtons::restyleIconButton(layout_, filmstrip ? QStringLiteral("rectangle.split.1x2") : QStringLiteral("sidebar.left"),
                                      filmstrip);
    ToolbarButtons::restyleIconButton(dual_, QStringLiteral("display.2"), store_.showDualViewer());
    ToolbarButtons::restyleIconButton(fullscreen_, QStringLiteral("arrow.up.left.and.arrow.down.right"), false);
    ToolbarButtons::restyleIconButton(compare_, QStringLiteral("square.split.2x1"), false);
    ToolbarButtons::restyleIconButton(more_, QStringLiteral("ellipsis.circle"), false);
    compare_->setContentOpacity(store_.selectedPhotoCount() < 2 ? 0.4 : 1.0);
    rebuildMoreMenu();
    updateLeftWidth();
}

void ToolbarRow2Bar::updateLeftWidth() {
    // The controls never overlap: the left part is at least as wide as they need.
    const int rule = int(ShellLayout::row2LeftMaxWidth(width(), store_.hSplitRatio()));
    left_->setMaximumWidth(std::max(rule, left_->minimumSizeHint().width()));
}

void ToolbarRow2Bar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateLeftWidth();
}

void ToolbarRow2Bar::pressCompare() {
    // Photos are compared: a folder cell chosen with them counts for none.
    const int n = store_.selectedPhotoCount();
    if (n >= 2 && n <= 4) {
        store_.showCompare = true;
        return;
    }
    if (actions_.showCompareDisabled) {
        actions_.showCompareDisabled(window(), n);
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("비교 보기"),
                    QStringLiteral("2~4장의 사진을 선택해야 비교할 수 있습니다.\n현재 %1장 선택됨.\n\nCtrl+클릭으로 여러 장을 선택하세요.")
                        .arg(n),
                    QMessageBox::Ok, window());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box.exec();
}

void ToolbarRow2Bar::runRangeFilterDialog() {
    RangeFilterDialog dialog(store_.rangeFilterMin(), store_.rangeFilterMax(), int(store_.photos->size()), window());
    dialog.exec();
    const RangeFilterDialog::Result r = dialog.result();
    if (!r.changed)
        return;
    store_.rangeFilterMin = r.min;
    store_.rangeFilterMax = r.max;
}
