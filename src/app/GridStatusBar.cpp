#include "app/GridStatusBar.h"

#include "model/AppTheme.h"

#include "model/Icons.h"
#include "app/ShellLayout.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "app/SkippedNames.h"
#include "app/ToolbarButtonsView.h"
#include "store/PhotoStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

#include <cmath>

namespace {
QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    return l;
}
} // namespace

GridStatusBar::GridStatusBar(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(0);

    auto* left = new QHBoxLayout;
    left->setSpacing(6);
    auto* segment = new QFrame(this);
    segment->setFixedSize(60, 22);
    segment->setStyleSheet(QStringLiteral("QFrame { background: rgba(142,142,147,46); border-radius: 6px; }"));
    segment->setToolTip(QStringLiteral("보기 모드 전환 (그리드/목록)"));
    auto* segRow = new QHBoxLayout(segment);
    segRow->setContentsMargins(1, 1, 1, 1);
    segRow->setSpacing(0);
    gridMode_ = new ChipButton(segment);
    listMode_ = new ChipButton(segment);
    gridMode_->setObjectName(QStringLiteral("gridModeButton"));
    listMode_->setObjectName(QStringLiteral("listModeButton"));
    for (ChipButton* b : {gridMode_, listMode_}) {
        b->setFixedSize(29, 20);
        b->setRadius(5);
        segRow->addWidget(b);
    }
    connect(gridMode_, &QAbstractButton::clicked, this, [this] { store_.viewMode = ViewMode::grid; });
    connect(listMode_, &QAbstractButton::clicked, this, [this] { store_.viewMode = ViewMode::list; });
    left->addWidget(segment);

    sliderGroup_ = new QWidget(this);
    auto* sliderRow = new QHBoxLayout(sliderGroup_);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    sliderRow->setSpacing(6);
    auto* divider = new QFrame(sliderGroup_);
    divider->setFixedSize(1, 14);
    divider->setStyleSheet(QStringLiteral("background: rgba(142,142,147,90);"));
    sliderRow->addWidget(divider);
    photoSmall_ = iconLabel(QStringLiteral("photo"), ShellTheme::textSecondary(), 8, this);
    sliderRow->addWidget(photoSmall_);
    slider_ = new QSlider(Qt::Horizontal, sliderGroup_);
    slider_->setRange(60, 250);
    slider_->setSingleStep(20);
    slider_->setPageStep(20);
    slider_->setMaximumWidth(120);
    slider_->setMinimumWidth(24);
    slider_->setToolTip(QStringLiteral("썸네일 크기 조절"));
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        // Steps of 20 from 60.
        const int stepped = 60 + int(std::lround((v - 60) / 20.0)) * 20;
        const int value = std::min(250, stepped);
        if (std::abs(store_.thumbnailSize() - value) > 0.5)
            store_.thumbnailSize = double(value);
    });
    sliderRow->addWidget(slider_);
    photoLarge_ = iconLabel(QStringLiteral("photo"), ShellTheme::textSecondary(), 12, this);
    sliderRow->addWidget(photoLarge_);
    left->addWidget(sliderGroup_);
    row->addLayout(left);
    row->addStretch(1);

    right_ = new QWidget(this);
    auto* right = new QHBoxLayout(right_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    selected_ = new QLabel(this);
    selected_->setFont(ShellTheme::font(12, QFont::Bold, true));
    AppTheme::followAppearance(selected_, [label = selected_] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readable(ShellTheme::accent()).name()));
    });
    slash_ = new QLabel(QStringLiteral("/"), this);
    AppTheme::followAppearance(slash_, [label = slash_] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textDim().name(QColor::HexArgb)));
    });
    total_ = new QLabel(this);
    total_->setFont(ShellTheme::font(12, QFont::Bold, true));
    AppTheme::followAppearance(total_, [label = total_] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::systemColor("yellow").name()));
    });
    auto* dot = sizeDot_ = new QLabel(QStringLiteral("·"), this);
    dot->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textDim().name(QColor::HexArgb)));
    size_ = new QLabel(this);
    size_->setFont(ShellTheme::font(12, QFont::Medium));
    const QColor sizeColor = ShellTheme::isDark() ? QColor(Qt::white) : QColor(30, 30, 30);
    size_->setStyleSheet(QStringLiteral("color: %1;").arg(sizeColor.name()));
    // Stays while the folder is open, so a count one short is never left unexplained.
    skipped_ = new QLabel(this);
    skipped_->setFont(ShellTheme::font(12, QFont::Medium));
    AppTheme::followAppearance(skipped_, [label = skipped_] {
        label->setStyleSheet(QStringLiteral("color: %1; margin-right: 8px;").arg(ShellTheme::systemColor("orange").name()));
    });
    skipped_->hide();
    right->addWidget(skipped_);
    right->addWidget(selected_);
    right->addWidget(slash_);
    right->addWidget(total_);
    right->addWidget(dot);
    drive_ = iconLabel(QStringLiteral("internaldrive"), sizeColor, 10, this);
    right->addWidget(drive_);
    right->addWidget(size_);
    row->addWidget(right_);

    connect(&store_, &PhotoStore::settingsChanged, this, &GridStatusBar::refresh);
    connect(&store_, &PhotoStore::selectionChanged, this, &GridStatusBar::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &GridStatusBar::refresh);
    connect(&store_, &PhotoStore::filtersChanged, this, &GridStatusBar::refresh);
    connect(&SkippedNames::of(store_), &SkippedNames::scanned, this, &GridStatusBar::refresh);
    refresh();
}

void GridStatusBar::refresh() {
    const bool grid = store_.viewMode() == ViewMode::grid;
    gridMode_->setSymbol(QStringLiteral("square.grid.2x2"), grid ? QColor(Qt::white) : ShellTheme::textSecondary(), 12);
    gridMode_->setBackground(grid ? ShellTheme::withAlpha(ShellTheme::accent(), 0.9) : Qt::transparent);
    gridMode_->setActive(grid);
    listMode_->setSymbol(QStringLiteral("list.bullet"), !grid ? QColor(Qt::white) : ShellTheme::textSecondary(), 12);
    listMode_->setBackground(!grid ? ShellTheme::withAlpha(ShellTheme::accent(), 0.9) : Qt::transparent);
    listMode_->setActive(!grid);
    // In a narrow grid column the counts keep their room; the slider steps aside.
    sliderGroup_->setVisible(grid && roomForSlider_);
    const int size = int(std::lround(store_.thumbnailSize()));
    if (slider_->value() != size) {
        const QSignalBlocker block(slider_);
        slider_->setValue(size);
    }
    // Photos only: the cell of the parent folder, selected in an empty folder, is no photo.
    const int selected = store_.selectedPhotoCount();
    selected_->setText(ShellTexts::selectedCountText(selected));
    selected_->setVisible(selected > 0);
    slash_->setVisible(selected > 0);
    total_->setText(ShellTexts::totalCountText(store_.photoCount()));
    // Longer counts take the slider's room first.
    if (updateRoom())
        sliderGroup_->setVisible(grid && roomForSlider_);
    const auto folder = store_.folderURL.get();
    const FileMatchingService::SkippedEntries skipped =
        folder ? SkippedNames::of(store_).under(*folder) : FileMatchingService::SkippedEntries{};
    skipped_->setText(skipped.total() > 0 ? ShellTexts::skippedNamesShortText(skipped.total()) : QString());
    skipped_->setToolTip(skipped.total() > 0 ? ShellTexts::skippedNamesText(skipped) : QString());
    skipped_->setVisible(skipped.total() > 0);
    size_->setText(store_.cachedFolderSizeText());
    // A folder without files has no size to show beside its count.
    const bool sized = !size_->text().isEmpty();
    size_->setVisible(sized);
    sizeDot_->setVisible(sized);
    drive_->setVisible(sized);
    const QColor ink = ShellTheme::isDark() ? QColor(Qt::white) : QColor(30, 30, 30);
    size_->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    Icons::setPixmap(photoSmall_, QStringLiteral("photo"), Icons::themed(ShellTheme::textSecondary()), 8);
    Icons::setPixmap(photoLarge_, QStringLiteral("photo"), Icons::themed(ShellTheme::textSecondary()), 12);
    Icons::setPixmap(drive_, QStringLiteral("internaldrive"), Icons::themed(ink), 10);
}

void GridStatusBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (updateRoom())
        refresh();
}

bool GridStatusBar::updateRoom() {
    const int needed = 20 + 60 + 6 + sliderGroup_->minimumSizeHint().width() + 12 + right_->sizeHint().width();
    const bool room = width() >= needed;
    if (room == roomForSlider_)
        return false;
    roomForSlider_ = room;
    return true;
}

LoadingView::LoadingView(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    connect(&store_, &PhotoStore::progressChanged, this, &LoadingView::refresh);
    refresh();
}

void LoadingView::refresh() {
    progress_ = store_.loadingProgress();
    status_ = store_.loadingStatus();
    // The status is painted: screen readers get it as the view's description.
    setAccessibleDescription(status_);
    update();
}

double LoadingView::fillWidth() const {
    return ShellLayout::loadingFillWidth(progress_);
}

QString LoadingView::percentText() const {
    return ShellTexts::loadingPercentText(progress_);
}

void LoadingView::showEvent(QShowEvent*) {
    if (!spinTimer_)
        spinTimer_ = startTimer(80);
}

void LoadingView::hideEvent(QHideEvent*) {
    if (spinTimer_)
        killTimer(spinTimer_);
    spinTimer_ = 0;
}

void LoadingView::timerEvent(QTimerEvent*) {
    spinPhase_ = (spinPhase_ + 1) % 12;
    update();
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont statusFont = ShellTheme::font(13, QFont::Medium);
    const QFont percentFont = ShellTheme::font(11, QFont::Bold, true);
    const int spinner = int(32 * 1.2);
    const int statusH = QFontMetrics(statusFont).height();
    const int percentH = QFontMetrics(percentFont).height();
    const int total = spinner + 16 + statusH + 16 + 8 + 4 + percentH;
    int y = (height() - total) / 2;
    const double cx = width() / 2.0;
    // Spinner: twelve spokes, the lead one brightest.
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(cx, y + spinner / 2.0);
        p.rotate(i * 30.0);
        const int age = (spinPhase_ - i + 12) % 12;
        p.setPen(QPen(ShellTheme::withAlpha(ShellTheme::textSecondary(), 1.0 - age / 13.0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -spinner / 2.0 + 3), QPointF(0, -spinner / 4.0));
        p.restore();
    }
    y += spinner + 16;
    p.setFont(statusFont);
    p.setPen(ShellTheme::textSecondary());
    p.drawText(QRect(0, y, width(), statusH), Qt::AlignHCenter | Qt::AlignVCenter, status_);
    y += statusH + 16;
    const QRectF track(cx - 150, y, 300, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(142, 142, 147, 51));
    p.drawRoundedRect(track, 4, 4);
    const double fill = std::clamp(fillWidth(), 0.0, 300.0);
    if (fill > 0) {
        p.setBrush(ShellTheme::accent());
        p.drawRoundedRect(QRectF(track.x(), y, fill, 8), 4, 4);
    }
    y += 8 + 4;
    p.setFont(percentFont);
    p.setPen(ShellTheme::accent());
    p.drawText(QRect(0, y, width(), percentH), Qt::AlignHCenter | Qt::AlignVCenter, percentText());
}
