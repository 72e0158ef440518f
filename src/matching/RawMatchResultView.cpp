#include "matching/RawMatchResultView.h"

#include "matching/MatchingLook.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "model/SheetDivider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A collapsed group: its label toggles a scrolling list below it.
QWidget* group(const QString& objectName, const QString& symbol, const QString& text, const QColor& color,
               QWidget* content, int maxHeight, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* toggle = new QToolButton(box);
    toggle->setObjectName(objectName + QStringLiteral("Toggle"));
    toggle->setText(text);
    toggle->setIcon(Icons::icon(symbol, Icons::themed(color), 11));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setFont(AppTheme::systemFont(12, QFont::Medium));
    toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(color.name()));
    col->addWidget(toggle);
    auto* scroll = new QScrollArea(box);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMaximumHeight(maxHeight);
    scroll->setVisible(false);
    col->addWidget(scroll);
    QObject::connect(toggle, &QToolButton::toggled, scroll, &QWidget::setVisible);
    return box;
}

QWidget* nameList(const QStringList& names, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (const QString& n : names) col->addWidget(MatchingLook::label(n, 11, w, QFont::Normal, MatchingLook::secondaryText(), true));
    col->addStretch(1);
    return w;
}

}  // namespace

RawMatchResultView::RawMatchResultView(const RawMatchResult& result, std::function<void(const QString&)> openFolder,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("rawMatchResult"));
    setWindowTitle(QStringLiteral("JPG, RAW 매칭 완료"));
    setModal(true);
    setFixedWidth(420);  // margins included
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* mark = new QLabel(this);
    Icons::setPixmap(mark, QStringLiteral("checkmark.circle.fill"), Icons::themed(MatchingLook::color("green")), 24);
    header->addWidget(mark);
    header->addWidget(MatchingLook::label(QStringLiteral("JPG, RAW 매칭 완료"), 16, this, QFont::Bold));
    header->addStretch(1);
    col->addLayout(header);
    col->addWidget(sheetDivider(this));

    auto* counts = new QHBoxLayout;
    counts->setSpacing(24);
    counts->addStretch(1);
    auto column = [&](const char* name, int value, const char* colorName, const QString& caption) {
        auto* c = new QVBoxLayout;
        c->setSpacing(2);
        QLabel* number = MatchingLook::label(QString::number(value), 24, this, QFont::Bold, MatchingLook::color(colorName), true);
        number->setObjectName(QString::fromLatin1(name));
        number->setAlignment(Qt::AlignCenter);
        c->addWidget(number);
        QLabel* l = MatchingLook::label(caption, 11, this, QFont::Normal, MatchingLook::secondaryText());
        l->setAlignment(Qt::AlignCenter);
        c->addWidget(l);
        counts->addLayout(c);
    };
    column("jpgCount", result.jpgCount, "blue", QStringLiteral("JPG"));
    column("rawCount", result.rawCount, "green", QStringLiteral("RAW"));
    column("matchedCount", result.matchedCount, "orange", QStringLiteral("매칭 성공"));
    counts->addStretch(1);
    col->addLayout(counts);

    if (!result.jpgOnlyNames.isEmpty())
        col->addWidget(group(QStringLiteral("jpgOnlyGroup"), QStringLiteral("exclamationmark.triangle.fill"),
                             QStringLiteral("JPG만 있음 (RAW 없음): %1장").arg(result.jpgOnlyNames.size()),
                             MatchingLook::color("yellow"), nameList(result.jpgOnlyNames, this), 80, this));
    if (!result.rawOnlyNames.isEmpty())
        col->addWidget(group(QStringLiteral("rawOnlyGroup"), QStringLiteral("photo"),
                             QStringLiteral("RAW만 있음 (JPG 없음): %1장").arg(result.rawOnlyNames.size()),
                             MatchingLook::secondaryText(), nameList(result.rawOnlyNames, this), 80, this));
    if (!result.failedNames.isEmpty()) {
        auto* list = new QWidget(this);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (const auto& [name, reason] : result.failedNames) {
            auto* row = new QHBoxLayout;
            row->addWidget(MatchingLook::label(name, 11, list, QFont::Normal, {}, true));
            QLabel* why = MatchingLook::label(reason, 10, list, QFont::Normal, MatchingLook::color("red"));
            why->setWordWrap(true);  // the sheet keeps its width
            row->addWidget(why, 1);
            rows->addLayout(row);
        }
        rows->addStretch(1);
        col->addWidget(group(QStringLiteral("failedGroup"), QStringLiteral("xmark.circle.fill"),
                             QStringLiteral("복사 실패: %1장").arg(result.failedNames.size()), MatchingLook::color("red"),
                             list, 60, this));
    }
    if (result.cancelled) {
        QLabel* note = MatchingLook::label(QStringLiteral("복사를 중간에 취소했습니다. 이미 복사된 파일은 그대로 있습니다."), 11,
                                           this, QFont::Normal, MatchingLook::color("orange"));
        note->setWordWrap(true);
        col->addWidget(note);
    }
    col->addWidget(sheetDivider(this));

    auto* buttons = new QHBoxLayout;
    if (result.destFolder) {
        auto* open = new QPushButton(QStringLiteral("폴더 열기"), this);
        open->setToolTip(QStringLiteral("복사된 파일 폴더 열기"));
        open->setAutoDefault(false);
        const QString folder = *result.destFolder;
        connect(open, &QPushButton::clicked, this, [openFolder, folder] {
            if (openFolder) openFolder(folder);
        });
        buttons->addWidget(open);
    }
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    col->addLayout(buttons);
}
