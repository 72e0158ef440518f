#include "export/ExportWidgets.h"

#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The export area's symbols join the bundled icons (a resource of a static library is registered
// only when asked for).
static void registerExportIcons() {
    Q_INIT_RESOURCE(export_icons);
}

namespace {
void initExportIcons() {
    static const bool done = [] {
        registerExportIcons();
        return true;
    }();
    (void)done;
}
}  // namespace

namespace ExportWidgets {

QColor orange() { return AppTheme::systemOrange(); }
QColor green() { return AppTheme::systemGreen(); }
QColor blue() { return AppTheme::systemBlue(); }
QColor red() { return QColor(0xFF, 0x45, 0x3A); }
QColor purple() { return AppTheme::systemPurple(); }
QColor secondary(const QWidget*) { return AppTheme::textSecondary(); }

QFont font(int pixelSize, QFont::Weight weight, bool monospace) {
    QFont f = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, bool monospace) {
    auto* l = new QLabel(text);
    l->setFont(font(pixelSize, weight, monospace));
    if (color == AppTheme::textSecondary()) {
        // A role of the palette: read when painted, so it follows a switch of the appearance.
        l->setForegroundRole(QPalette::PlaceholderText);
    } else if (color.isValid()) {
        // A coloured text stands out from the window of the appearance it is made in.
        const QColor shown = AppTheme::readable(color);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(shown, shown.alphaF())));
    }
    return l;
}

QLabel* symbol(const QString& name, const QColor& color, int size) {
    initExportIcons();
    auto* l = new QLabel;
    l->setProperty("symbol", name);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

QIcon icon(const QString& name, const QColor& color, int size) {
    initExportIcons();
    return Icons::icon(name, Icons::themed(color), size);
}

QString rgba(const QColor& color, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(int(opacity * 255));
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
    return line;
}

SegmentRow::SegmentRow(const QStringList& labels, const QColor& color, int pixelSize, int verticalPadding, bool joined,
                       QWidget* parent)
    : QWidget(parent), color_(color), pixelSize_(pixelSize), padding_(verticalPadding), joined_(joined) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(joined ? 0 : 4);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels.at(i), this);
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, [this, i] {
            setSelected(i);
            if (onSelect)
                onSelect(i);
        });
        row->addWidget(b, 1);
        buttons_.append(b);
    }
    restyle();
}

void SegmentRow::setSelected(int index) {
    if (index == selected_)
        return;
    selected_ = index;
    restyle();
}

void SegmentRow::restyle() {
    for (int i = 0; i < buttons_.size(); ++i) {
        const bool on = i == selected_;
        QString radius;
        if (joined_) {
            const bool first = i == 0, last = i == buttons_.size() - 1;
            radius = QStringLiteral("border-top-left-radius:%1px; border-bottom-left-radius:%1px;"
                                    "border-top-right-radius:%2px; border-bottom-right-radius:%2px;")
                         .arg(first ? 8 : 0)
                         .arg(last ? 8 : 0);
        } else {
            radius = QStringLiteral("border-radius: 6px;");
        }
        buttons_[i]->setFont(ExportWidgets::font(pixelSize_, on ? QFont::Bold : (joined_ ? QFont::Medium : QFont::Normal)));
        buttons_[i]->setProperty("selected", on);
        buttons_[i]->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 padding: %2px 12px; background: %3; color: %4; }")
                                       .arg(radius)
                                       .arg(padding_)
                                       .arg(on ? rgba(AppTheme::underWhite(color_), 1.0) : rgba(QColor(128, 128, 128), joined_ ? 0.12 : 0.15))
                                       .arg(on ? QStringLiteral("white") : palette().color(QPalette::WindowText).name()));
    }
}

Card::Card(const QString& icon, const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("convertSection"));
    setStyleSheet(QStringLiteral("QFrame#convertSection { background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,20);"
                                 " border-radius: 6px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbol(icon, orange(), 11));
    QLabel* t = label(title, 11, QFont::Bold);
    t->setObjectName(QStringLiteral("cardTitle"));
    header->addWidget(t);
    header->addStretch(1);
    column->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    column->addLayout(content_);
}

}  // namespace ExportWidgets
