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
#include <QToolButton>
#include <QVBoxLayout>

ShortcutHelpView::ShortcutHelpView(const QList<Section>& leftColumn, const QList<Section>& rightColumn, QWidget* parent)
    : QDialog(parent), left_(leftColumn), right_(rightColumn) {
    setObjectName(QStringLiteral("shortcutHelpView"));
    setWindowTitle(QStringLiteral("단축키 안내"));
    setFocusPolicy(Qt::StrongFocus);

    // The dark panel is as tall as its rows, centred in the sheet's fixed frame.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(1);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("panel"));
    frame->addWidget(panel_);
    frame->addStretch(1);
    auto* root = new QVBoxLayout(panel_);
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

    // Two columns of equal width, aligned at the top, with a thin line between them.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(32);
    row->addWidget(column(left_, this), 1, Qt::AlignTop);
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38); border: none;"));
    row->addWidget(divider);
    row->addWidget(column(right_, this), 1, Qt::AlignTop);
    root->addLayout(row);

    setFixedSize(ToolTheme::px(520), ToolTheme::px(380));
}

QWidget* ShortcutHelpView::column(const QList<Section>& sections, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("column"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(20);
    for (const Section& s : sections) col->addWidget(section(s, box));
    col->addStretch(1);
    return box;
}

QWidget* ShortcutHelpView::section(const Section& s, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("section"));
    box->setProperty("title", s.title);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(ToolTheme::text(s.title.toUpper(), ToolTheme::font(12, QFont::Bold), AppTheme::accent(), box));
    for (const Shortcut& shortcut : s.shortcuts) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Every key text stands in one column, so the descriptions start on one line.
        QLabel* k = ToolTheme::text(shortcut.keys, ToolTheme::mono(11, QFont::DemiBold), QColor(255, 255, 255, 230), box);
        k->setObjectName(QStringLiteral("key"));
        k->setFixedWidth(ToolTheme::px(130));
        row->addWidget(k, 0, Qt::AlignVCenter);
        QLabel* d = ToolTheme::text(shortcut.description, ToolTheme::font(11), QColor(255, 255, 255, 153), box);
        d->setObjectName(QStringLiteral("description"));
        row->addWidget(d, 1, Qt::AlignVCenter);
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
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Opaque black: black at 85 % over a light window is #232323, on which the accent-coloured
    // titles fall short of a readable contrast; over a dark window the two look the same.
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(panel_->geometry()), 12, 12);
}
