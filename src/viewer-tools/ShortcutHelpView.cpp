#include "viewer-tools/ShortcutHelpView.h"

#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/PhysicalKeys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int columnCount = 3;

// Sections kept whole and in order, cut into columns of about equal height (a title counts as
// two rows).
QList<QList<ShortcutHelpView::Section>> splitIntoColumns(const QList<ShortcutHelpView::Section>& sections) {
    const auto weight = [](const ShortcutHelpView::Section& s) { return int(s.shortcuts.size()) + 2; };
    int total = 0;
    for (const auto& s : sections) total += weight(s);
    QList<QList<ShortcutHelpView::Section>> columns(1);
    int filled = 0;
    for (const auto& s : sections) {
        const int target = total * int(columns.size()) / columnCount;
        // A section goes to the next column when more of it would stand past this column's share.
        if (columns.size() < columnCount && !columns.last().isEmpty() && filled + weight(s) / 2 > target)
            columns.append(QList<ShortcutHelpView::Section>());
        columns.last().append(s);
        filled += weight(s);
    }
    return columns;
}

}  // namespace

ShortcutHelpView::ShortcutHelpView(const QList<Section>& sections, QWidget* parent) : QDialog(parent) {
    columns_ = splitIntoColumns(sections);
    setObjectName(QStringLiteral("shortcutHelpView"));
    setWindowTitle(QStringLiteral("단축키 안내"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(8);
    header->addWidget(ToolTheme::symbol(QStringLiteral("keyboard"), AppTheme::accent(), 14, this));
    header->addWidget(ToolTheme::text(QStringLiteral("단축키 안내"), ToolTheme::font(16, QFont::Bold), Qt::white, this));
    header->addStretch(1);
    header->addWidget(ToolTheme::text(QStringLiteral("아무 키나 누르면 닫힘"), ToolTheme::font(10), QColor(255, 255, 255, 128), this));
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(QColor(255, 255, 255, 153)), ToolTheme::px(16)));
    close->setIconSize(QSize(ToolTheme::px(16), ToolTheme::px(16)));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,51); border: none;"));
    root->addWidget(line);

    // The columns, on a page that scrolls when the window is too short for all of them.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("keysPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* page = new QWidget(scroll);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(24);
    for (int c = 0; c < columns_.size(); ++c) {
        if (c > 0) {
            auto* divider = new QFrame(page);
            divider->setFixedWidth(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38); border: none;"));
            row->addWidget(divider);
        }
        auto* col = new QVBoxLayout;
        col->setSpacing(18);
        for (const Section& s : columns_.at(c)) col->addWidget(section(s, page));
        col->addStretch(1);
        row->addLayout(col, 1);
    }
    scroll->setWidget(page);
    root->addWidget(scroll, 1);

    // As tall as the rows need, within the window it lies over.
    int width = ToolTheme::px(980);
    int height = std::max(ToolTheme::px(380), sizeHint().height() - scroll->sizeHint().height() + page->sizeHint().height());
    if (parent) {
        width = std::min(width, std::max(ToolTheme::px(520), parent->window()->width() - 40));
        height = std::min(height, std::max(ToolTheme::px(380), parent->window()->height() - 40));
    }
    setFixedSize(width, height);
}

QWidget* ShortcutHelpView::section(const Section& s, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("section"));
    box->setProperty("title", s.title);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(5);
    col->addWidget(ToolTheme::text(s.title.toUpper(), ToolTheme::font(12, QFont::Bold), AppTheme::accent(), box));
    for (const Shortcut& shortcut : s.shortcuts) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* k = ToolTheme::text(shortcut.keys, ToolTheme::mono(11, QFont::DemiBold), QColor(255, 255, 255, 230), box);
        k->setObjectName(QStringLiteral("key"));
        k->setFixedWidth(ToolTheme::px(118));
        k->setWordWrap(true);
        row->addWidget(k, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel* d = ToolTheme::text(shortcut.description, ToolTheme::font(11), QColor(255, 255, 255, 153), box);
        d->setObjectName(QStringLiteral("description"));
        // A long description wraps under itself instead of pushing into the key column.
        d->setWordWrap(true);
        d->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        texts->addWidget(d);
        if (!shortcut.when.isEmpty()) {
            QLabel* w = ToolTheme::text(shortcut.when, ToolTheme::font(10), QColor(255, 255, 255, 110), box);
            w->setObjectName(QStringLiteral("when"));
            w->setWordWrap(true);
            texts->addWidget(w);
        }
        row->addLayout(texts, 1);
        col->addLayout(row);
    }
    return box;
}

void ShortcutHelpView::keyPressEvent(QKeyEvent* event) {
    // The key that opened the sheet, still held, repeats: only a new press closes it.
    if (PhysicalKeys::isRepeat(*event)) {
        event->accept();
        return;
    }
    // Modifier keys alone are part of a combination still being typed.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: QDialog::keyPressEvent(event); return;
    default: event->accept(); reject();
    }
}

void ShortcutHelpView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 217));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}
