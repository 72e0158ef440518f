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

QList<ShortcutHelpView::Section> ShortcutHelpView::leftColumn() {
    return {{QStringLiteral("탐색"),
             {{QStringLiteral("← → ↑ ↓"), QStringLiteral("사진 이동")},
              {QStringLiteral("Shift + 방향키"), QStringLiteral("범위 선택")},
              {QStringLiteral("Ctrl + 방향키"), QStringLiteral("개별 선택")}}},
            {QStringLiteral("선별"),
             {{QStringLiteral("1 ~ 5"), QStringLiteral("별점 매기기")},
              {QStringLiteral("0"), QStringLiteral("별점 제거")},
              {QStringLiteral("Space"), QStringLiteral("스페이스 셀렉")},
              {QStringLiteral("G"), QStringLiteral("G셀렉 (Drive)")}}}};
}

QList<ShortcutHelpView::Section> ShortcutHelpView::rightColumn() {
    return {{QStringLiteral("보기"),
             {{QStringLiteral("H"), QStringLiteral("히스토그램")},
              {QStringLiteral("Ctrl + / Ctrl -"), QStringLiteral("확대 / 축소")},
              {QStringLiteral("Ctrl + 0"), QStringLiteral("화면 맞춤")},
              {QStringLiteral("C"), QStringLiteral("비교 모드")}}},
            {QStringLiteral("파일"),
             {{QStringLiteral("Ctrl + O"), QStringLiteral("폴더 열기")},
              {QStringLiteral("Ctrl + E"), QStringLiteral("내보내기")},
              {QStringLiteral("Ctrl + Z"), QStringLiteral("실행 취소")},
              {QStringLiteral("?"), QStringLiteral("단축키 도움말")}}}};
}

ShortcutHelpView::ShortcutHelpView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shortcutHelpView"));
    setWindowTitle(QStringLiteral("단축키 안내"));
    setFixedSize(ToolTheme::px(520), ToolTheme::px(380));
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
