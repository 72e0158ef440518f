#include "selection/KorvanelImportResultSheet.h"
#include "model/Icons.h"
#include "selection/KorvanelFileService.h"

#include "selection/KorvanelImportResult.h"
#include "store/PhotoStore.h"
#include "model/AppTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor green(0x34, 0xC7, 0x59);
const QColor red(0xFF, 0x3B, 0x30);
const QColor orange(0xFF, 0x95, 0x00);
const QColor purple(0xAF, 0x52, 0xDE);
const QColor blue(0x00, 0x7A, 0xFF);

QColor secondary(const QWidget* w) {
    return w->palette().color(QPalette::PlaceholderText);
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* text(const QString& value, int pointSize, QFont::Weight weight, const QColor& color, bool mono = false) {
    auto* label = new QLabel(value);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    if (mono) font.setStyleHint(QFont::Monospace), font.setFamily(QStringLiteral("monospace"));
    label->setFont(font);
    if (color.isValid()) label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readable(color).name()));
    return label;
}

// A bundled symbol in one colour; the name stays on the label ("symbol").
QLabel* icon(const QString& name, int size, const QColor& color) {
    auto* label = new QLabel;
    label->setProperty("symbol", name);
    Icons::setPixmap(label, name, Icons::themed(color), size);
    return label;
}

QWidget* statCard(const QString& title, int value, const QColor& color, const QColor& secondaryColor) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("statCard"));
    card->setProperty("title", title);
    card->setStyleSheet(QStringLiteral("QFrame#statCard { background: rgba(%1,%2,%3,20); border-radius: 8px; }")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(4);
    QLabel* number = text(QString::number(value), 18, QFont::Bold, color);
    number->setObjectName(QStringLiteral("value"));
    number->setAlignment(Qt::AlignCenter);
    QLabel* caption = text(title, 10, QFont::Medium, secondaryColor);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    column->addWidget(caption);
    return card;
}

// A client comment as the sheet shows it: at most `shownCommentLength` characters (the photo keeps
// the whole comment), with places to wrap in long runs without a space, so that one huge comment
// neither freezes the sheet nor widens it past the screen.
QString shownComment(const QString& comment) {
    constexpr qsizetype kRun = 10;  // Hangul syllables in a row never break by themselves
    QString text = comment.left(KorvanelImportResultSheet::shownCommentLength);
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    QString out;
    out.reserve(text.size() + text.size() / kRun + 40);
    qsizetype run = 0;
    for (const QChar ch : text) {
        out += ch;
        run = ch.isSpace() ? 0 : run + 1;
        if (run >= kRun && !ch.isHighSurrogate()) {
            out += QChar(0x200B);  // zero-width space
            run = 0;
        }
    }
    if (comment.size() > text.size())
        out += QStringLiteral(" … (%1자 중 %2자 표시)").arg(comment.size()).arg(text.size());
    return out;
}

} // namespace

KorvanelImportResultSheet::KorvanelImportResultSheet(PhotoStore& store, QWidget* parent)
    : QDialog(parent), store_(&store) {
    setWindowTitle(QStringLiteral("셀렉 가져오기 결과"));
    setModal(true);
    setFixedWidth(500);
    setMinimumHeight(300);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* header = new QWidget;
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Button);
    auto* headerRow = new QHBoxLayout(header);
    QLabel* headerIcon = icon(QStringLiteral("square.and.arrow.down.fill"), 20, AppTheme::accent());
    QLabel* title = text(QStringLiteral("셀렉 가져오기 결과"), 16, QFont::Bold, QColor());
    title->setObjectName(QStringLiteral("title"));
    headerRow->addWidget(headerIcon);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    layout_->addWidget(header);
    layout_->addWidget(divider());

    body_ = buildBody();
    layout_->addWidget(body_);

    layout_->addWidget(divider());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    layout_->addLayout(footer);
}

void KorvanelImportResultSheet::refresh() {
    QWidget* fresh = buildBody();
    delete layout_->replaceWidget(body_, fresh);
    delete body_;
    body_ = fresh;
    body_->show();
    layout_->activate();
}

void KorvanelImportResultSheet::showEvent(QShowEvent* event) {
    refresh();
    QDialog::showEvent(event);
}

void KorvanelImportResultSheet::done(int result) {
    if (store_ && store_->showKorvanelImportSheet) store_->showKorvanelImportSheet = false;
    QDialog::done(result);
}

QWidget* KorvanelImportResultSheet::buildBody() {
    const std::shared_ptr<const KorvanelImportResult> result = store_ ? store_->lastImportResult : nullptr;
    const QColor gray = secondary(this);
    if (!result) {
        auto* holder = new QWidget;
        auto* row = new QVBoxLayout(holder);
        row->setContentsMargins(12, 12, 12, 12);
        QLabel* empty = text(QStringLiteral("가져오기 결과가 없습니다"), font().pointSize(), QFont::Normal, gray);
        empty->setObjectName(QStringLiteral("emptyText"));
        row->addWidget(empty);
        return holder;
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("resultScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(400);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    if (!result->sourceFolderName.isEmpty()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("folderRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* folderIcon = icon(QStringLiteral("folder.fill"), 12, blue);
        line->addWidget(folderIcon);
        line->addWidget(text(QStringLiteral("원본 폴더"), 12, QFont::Medium, gray));
        QLabel* name = text(result->sourceFolderName, 12, QFont::Bold, QColor());
        name->setObjectName(QStringLiteral("folderName"));
        line->addWidget(name);
        line->addStretch(1);
        column->addWidget(row);
    }

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    const int unmatched = static_cast<int>(result->unmatched.size());
    cards->addWidget(statCard(QStringLiteral("전체"), result->totalInFile, gray, gray), 1);
    cards->addWidget(statCard(QStringLiteral("매칭"), static_cast<int>(result->matched.size()), green, gray), 1);
    cards->addWidget(statCard(QStringLiteral("미매칭"), unmatched, unmatched > 0 ? red : gray, gray), 1);
    cards->addWidget(statCard(QStringLiteral("SP 셀렉"), result->spacePickCount(), orange, gray), 1);
    cards->addWidget(statCard(QStringLiteral("코멘트"), result->commentsCount, purple, gray), 1);
    column->addLayout(cards);

    // Drawings over the size cap were not taken: the photos keep the ones they had.
    if (!result->oversizeDrawings.isEmpty()) {
        QLabel* oversize = text(KorvanelFileService::oversizeDrawingsText(result->oversizeDrawings), 12, QFont::Medium, red);
        oversize->setObjectName(QStringLiteral("oversizeDrawings"));
        oversize->setWordWrap(true);
        column->addWidget(oversize);
    }

    if (!result->commentDetails.isEmpty()) {
        column->addWidget(divider());
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("commentSection"));
        auto* list = new QVBoxLayout(section);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        list->addWidget(text(QStringLiteral("클라이언트 코멘트"), 13, QFont::Bold, orange));
        for (const auto& detail : result->commentDetails) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(8);
            QLabel* bubble = icon(QStringLiteral("bubble.left.fill"), 11, orange);
            bubble->setContentsMargins(0, 2, 0, 0);
            row->addWidget(bubble, 0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(2);
            QLabel* file = text(detail.filename, 11, QFont::Bold, gray, true);
            file->setObjectName(QStringLiteral("commentFile"));
            lines->addWidget(file);
            for (const QString& comment : detail.comments) {
                QLabel* c = text(shownComment(comment), 12, QFont::Normal, QColor());
                c->setObjectName(QStringLiteral("comment"));
                c->setWordWrap(true);
                c->setTextInteractionFlags(Qt::TextSelectableByMouse);
                c->setTextFormat(Qt::PlainText);
                lines->addWidget(c);
            }
            row->addLayout(lines, 1);
            list->addLayout(row);
        }
        column->addWidget(section);
    }

    if (unmatched > 0) {
        column->addWidget(divider());
        auto* toggle = new QToolButton;
        toggle->setObjectName(QStringLiteral("unmatchedToggle"));
        toggle->setText(QStringLiteral("미매칭 파일 (%1)").arg(unmatched));
        toggle->setCheckable(true);
        toggle->setChecked(false);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        QFont f = toggle->font();
        f.setPointSize(12);
        f.setWeight(QFont::DemiBold);
        toggle->setFont(f);
        toggle->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
        auto* names = new QWidget;
        names->setObjectName(QStringLiteral("unmatchedList"));
        auto* nameList = new QVBoxLayout(names);
        nameList->setContentsMargins(16, 0, 0, 0);
        nameList->setSpacing(2);
        for (const QString& name : result->unmatched) {
            QLabel* n = text(name, 11, QFont::Normal, red, true);
            n->setTextFormat(Qt::PlainText);
            nameList->addWidget(n);
        }
        names->setVisible(false);
        connect(toggle, &QToolButton::toggled, names, [toggle, names](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            names->setVisible(open);
        });
        column->addWidget(toggle);
        column->addWidget(names);
    }

    scroll->setWidget(content);
    return scroll;
}
