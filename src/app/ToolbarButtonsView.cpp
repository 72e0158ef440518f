#include "app/ToolbarButtonsView.h"

#include "model/AppTheme.h"
#include "model/Icons.h"
#include "app/ShellLayout.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

ChipButton::ChipButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    font_ = ShellTheme::font(ShellTheme::fontBody());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (menu_)
            menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
    });
}

void ChipButton::setSymbol(const QString& name, const QColor& color, int size) {
    symbol_ = name;
    symbolColor_ = color;
    symbolSize_ = size;
    updateGeometry();
    update();
}

void ChipButton::setLabel(const QString& text, const QColor& color, const QFont& font) {
    text_ = text;
    textColor_ = color;
    font_ = font;
    setText(text);
    updateGeometry();
    update();
}

void ChipButton::setBackground(const QColor& fill, const QColor& stroke, double strokeWidth) {
    fill_ = fill;
    stroke_ = stroke;
    strokeWidth_ = strokeWidth;
    update();
}

void ChipButton::setPadding(int horizontal, int vertical) {
    padH_ = horizontal;
    padV_ = vertical;
    updateGeometry();
}

void ChipButton::setFixedSide(int height, bool square) {
    fixedHeight_ = height;
    square_ = square;
    updateGeometry();
}

void ChipButton::setPopupMenu(QMenu* menu) {
    menu_ = menu;
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics fm(font_);
    int w = 0;
    int h = 0;
    if (!symbol_.isEmpty()) {
        w += symbolSize_;
        h = symbolSize_;
    }
    if (!text_.isEmpty()) {
        if (w > 0)
            w += spacing_;
        w += fm.horizontalAdvance(text_);
        h = std::max(h, fm.height());
    }
    w += 2 * padH_;
    h += 2 * padV_;
    if (fixedHeight_ > 0) {
        h = fixedHeight_;
        if (square_)
            w = fixedHeight_;
    }
    return QSize(std::max(w, 1), std::max(h, 1));
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = radius_ < 0 ? r.height() / 2 : radius_;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    // The label stands out from what it is drawn on, in the appearance of the moment: white text
    // deepens a strong fill under it, any other text moves away from the fill on the window.
    const QColor window = palette().color(QPalette::Window);
    const bool whiteOnFill = fill_.alpha() >= 128 && textColor_.lightness() > 200;
    const QColor fill = whiteOnFill ? AppTheme::underWhite(fill_) : fill_;
    if (fill.alpha() > 0)
        p.fillPath(path, fill);
    if (strokeWidth_ > 0 && stroke_.alpha() > 0) {
        p.setPen(QPen(stroke_, strokeWidth_));
        p.drawPath(path);
    }
    if (isDown()) {
        p.fillPath(path, QColor(255, 255, 255, 25));
    } else if (underMouse() && isEnabled()) {
        p.fillPath(path, QColor(255, 255, 255, 12));
    }
    p.setClipPath(path);
    p.setOpacity(opacity_);
    const QFontMetrics fm(font_);
    int contentW = 0;
    if (!symbol_.isEmpty())
        contentW += symbolSize_;
    if (!text_.isEmpty())
        contentW += (contentW ? spacing_ : 0) + fm.horizontalAdvance(text_);
    int x = int((width() - contentW) / 2.0);
    if (!symbol_.isEmpty()) {
        const QPixmap pm = Icons::pixmap(symbol_, symbolColor_, symbolSize_, devicePixelRatioF());
        p.drawPixmap(x, (height() - symbolSize_) / 2, pm);
        x += symbolSize_ + spacing_;
    }
    if (!text_.isEmpty()) {
        p.setFont(font_);
        p.setPen(whiteOnFill ? textColor_ : AppTheme::readableOn(textColor_, AppTheme::composite(fill_, window)));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }
}

namespace ToolbarButtons {

void restyleIconButton(ChipButton* b, const QString& symbol, bool active) {
    const int side = ShellTheme::buttonHeight();
    b->setActive(active);
    b->setSymbol(symbol, active ? ShellTheme::accent() : ShellTheme::textSecondary(), ShellTheme::iconSmall());
    b->setBackground(active ? ShellTheme::withAlpha(ShellTheme::accent(), 0.15) : ShellTheme::toolbarButtonBg());
    b->setRadius(6);
    b->setFixedSide(side, true);
    b->setFixedSize(side, side);
}

ChipButton* iconButton(const QString& symbol, bool active, std::function<void()> action, QWidget* parent) {
    auto* b = new ChipButton(parent);
    restyleIconButton(b, symbol, active);
    if (action)
        QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
    return b;
}

ChipButton* toolbarButton(const QString& symbol, const QString& text, const QColor& color, bool active,
                          QWidget* parent) {
    auto* b = new ChipButton(parent);
    b->setActive(active);
    b->setSymbol(symbol, active ? QColor(Qt::white) : color, ShellTheme::iconSmall());
    b->setLabel(text, ShellTheme::isDark() ? QColor(Qt::white) : QColor(30, 30, 30),
                ShellTheme::font(ShellTheme::fontBody(), QFont::Medium));
    b->setPadding(8, 0);
    b->setFixedSide(ShellTheme::buttonHeight(), false);
    b->setBackground(ShellTheme::toolbarButtonBg());
    b->setRadius(6);
    return b;
}

ChipButton* actionLabel(const QString& symbol, const QString& text, const QColor& color, QWidget* parent) {
    auto* b = new ChipButton(parent);
    b->setSymbol(symbol, color, ShellTheme::iconSmall());
    b->setLabel(text, color, ShellTheme::font(ShellTheme::fontCaption(), QFont::DemiBold));
    b->setPadding(8, 5);
    b->setBackground(ShellTheme::withAlpha(color, 0.12));
    b->setRadius(6);
    return b;
}

} // namespace ToolbarButtons

CompactProgressView::CompactProgressView(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(84, 0, 0, 0); // the bar is painted in the first 80 points
    row->setSpacing(4);
    count_ = new QLabel(this);
    count_->setFont(ShellTheme::font(ShellTheme::fontMicro(), QFont::Medium, true));
    AppTheme::followAppearance(count_, [label = count_, color] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readable(color).name()));
    });
    etaLabel_ = new QLabel(this);
    etaLabel_->setFont(ShellTheme::font(ShellTheme::fontMicro(), QFont::Bold, true));
    // Restyled when the appearance changes too: a switch while the bar runs keeps it readable.
    AppTheme::followAppearance(etaLabel_, [label = etaLabel_] {
        label->setStyleSheet(ShellTheme::isDark() ? QStringLiteral("color: white;") : QStringLiteral("color: #1e1e1e;"));
    });
    row->addWidget(count_);
    row->addWidget(etaLabel_);
    stop_ = new ChipButton(this);
    stop_->setSymbol(QStringLiteral("stop.fill"), ShellTheme::systemColor("red"), 9);
    stop_->setToolTip(QStringLiteral("중지"));
    stop_->hide();
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (onStop_)
            onStop_();
    });
    row->addWidget(stop_);
    setProgress(0, 0, QString());
}

void CompactProgressView::setProgress(int done, int total, const QString& eta) {
    done_ = done;
    total_ = total;
    eta_ = eta;
    count_->setText(countText());
    etaLabel_->setText(eta);
    etaLabel_->setVisible(!eta.isEmpty());
    update();
}

void CompactProgressView::setStopAction(std::function<void()> onStop) {
    onStop_ = std::move(onStop);
    stop_->setVisible(bool(onStop_));
}

double CompactProgressView::fillWidth() const {
    return ShellLayout::compactProgressFill(done_, total_);
}

QString CompactProgressView::countText() const {
    return ShellTexts::progressCountText(done_, total_);
}

void CompactProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = height() / 2.0 - 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(142, 142, 147, 64));
    p.drawRoundedRect(QRectF(0, y, 80, 4), 2, 2);
    const double fill = std::clamp(fillWidth(), 0.0, 80.0);
    if (fill > 0) {
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(0, y, fill, 4), 2, 2);
    }
}
