#include "matching/FileSyncPopupView.h"

#include "matching/MatchingLook.h"
#include "model/Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FileSyncPopupView::FileSyncPopupView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fileSyncPopup"));
    setWindowTitle(QStringLiteral("파일 연동하기"));
    setModal(true);
    setFixedWidth(440);  // margins included
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("fileSyncSymbol"));
    Icons::setGradientPixmap(symbol, QStringLiteral("arrow.triangle.2.circlepath.doc.on.clipboard"),
                             Icons::themed(MatchingLook::color("cyan")), Icons::themed(MatchingLook::color("blue")), 32);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol);
    QLabel* title = MatchingLook::label(QStringLiteral("파일 연동하기"), 18, this, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    QLabel* subtitle = MatchingLook::label(QStringLiteral("셀렉 파일을 가져오거나 JPG와 RAW를 매칭합니다"), 12, this,
                                           QFont::Normal, MatchingLook::secondaryText());
    subtitle->setAlignment(Qt::AlignCenter);
    header->addWidget(subtitle);
    col->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(142,142,147,80);"));
    col->addWidget(line);

    auto card = [this](const char* symbol, const QString& title, const QString& text, const char* from, const char* to) {
        GradientCard::Look look;
        look.symbol = QString::fromLatin1(symbol);
        look.title = title;
        look.subtitle = text;
        look.from = MatchingLook::color(from);
        look.to = MatchingLook::color(to);
        look.size = QSize(180, 160);
        look.symbolSize = 28;
        look.titleSize = 13;
        look.subtitleSize = 10;
        look.vertical = true;
        return new GradientCard(look, this);
    };
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    cards->addStretch(1);
    auto* importCard = card("doc.badge.arrow.up", QStringLiteral(".korvanel 파일\n가져오기"),
                            QStringLiteral("셀렉 파일을\nRAW 폴더에 적용합니다"), "purple", "indigo");
    importCard->setObjectName(QStringLiteral("importCard"));
    connect(importCard, &QAbstractButton::clicked, this, [this] {
        close();
        emit importRequested();
    });
    cards->addWidget(importCard);
    auto* copyCard = card("doc.on.doc", QStringLiteral("JPG, RAW\n매칭 복사"),
                          QStringLiteral("JPG와 같은 이름의 RAW를\n찾아서 함께 복사합니다"), "green", "teal");
    copyCard->setObjectName(QStringLiteral("matchCopyCard"));
    connect(copyCard, &QAbstractButton::clicked, this, [this] {
        close();
        emit matchCopyRequested();
    });
    cards->addWidget(copyCard);
    cards->addStretch(1);
    col->addLayout(cards);

    auto* closeButton = new QPushButton(QStringLiteral("닫기"), this);
    closeButton->setFlat(true);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    col->addWidget(closeButton, 0, Qt::AlignHCenter);
}
