#include "viewer-tools/ShortcutHelpView.h"

#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

ShortcutHelpView::ShortcutHelpView(const QList<Section>& sections, QWidget* parent) : QDialog(parent) {
    const int half = int(sections.size() + 1) / 2;
    left_ = sections.mid(0, half);
    right_ = sections.mid(half);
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
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), QColor(255, 255, 255, 153), ToolTheme::px(16)));
    close->setIconSize(QSize(ToolTheme::px(16), ToolTheme::px(16)));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,51); border: none;"));
    root->addWidget(line);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(32);
    const auto column = [this](const QList<Section>& sections) {
        auto* col = new QVBoxLayout;
        col->setSpacing(20);
        for (const Section& s : sections) col->addWidget(section(s));
        col->addStretch(1);
        return col;
    };
    columns->addLayout(column(leftColumn()), 1);
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38); border: none;"));
    columns->addWidget(divider);
    columns->addLayout(column(rightColumn()), 1);
    root->addLayout(columns, 1);
    // Wide enough for the table's descriptions, as high as its rows need.
    setFixedWidth(ToolTheme::px(600));
    setFixedHeight(std::max(ToolTheme::px(380), sizeHint().height()));
}

QWidget* ShortcutHelpView::section(const Section& s) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("section"));
    box->setProperty("title", s.first);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(ToolTheme::text(s.first.toUpper(), ToolTheme::font(12, QFont::Bold), AppTheme::accent(), box));
    for (const auto& [key, description] : s.second) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* k = ToolTheme::text(key, ToolTheme::mono(11, QFont::DemiBold), QColor(255, 255, 255, 230), box);
        k->setObjectName(QStringLiteral("key"));
        k->setFixedWidth(ToolTheme::px(130));
        row->addWidget(k);
        QLabel* d = ToolTheme::text(description, ToolTheme::font(11), QColor(255, 255, 255, 153), box);
        d->setObjectName(QStringLiteral("description"));
        // A long description wraps under itself instead of pushing into the key column.
        d->setWordWrap(true);
        d->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(d, 1);
        col->addLayout(row);
    }
    return box;
}

void ShortcutHelpView::keyPressEvent(QKeyEvent* event) {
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
