#include "card-backup/MemoryCardBackupResultView.h"

#include "card-backup/MemoryCardBackupService.h"
#include "card-backup/BackupSheetStyle.h"
#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using BackupSheetStyle::divider;
using BackupSheetStyle::text;

QString css(const QColor& c) { return BackupSheetStyle::colored(c); }
const QString& kSecondary = BackupSheetStyle::secondary();

}  // namespace

MemoryCardBackupResultView::MemoryCardBackupResultView(MemoryCardBackupService& backup, QWidget* parent)
    : QDialog(parent), backup_(backup) {
    setObjectName(QStringLiteral("memoryCardBackupResult"));
    setWindowTitle(QStringLiteral("메모리카드 백업"));
    setFixedWidth(420);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(14);
    build();
}

void MemoryCardBackupResultView::build() {
    const std::optional<BackupResult>& stored = backup_.backupResult();
    if (!stored) return;
    const BackupResult r = *stored;
    const bool clean = r.failed.isEmpty() && !r.cancelled;

    symbol_ = clean ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill");
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("resultSymbol"));
    Icons::setPixmap(icon, symbol_, Icons::themed(clean ? AppTheme::systemGreen() : AppTheme::systemOrange()), 44);
    icon->setAlignment(Qt::AlignCenter);
    column_->addWidget(icon);
    // A cancelled backup says so, and one with failures says that; neither is shown as finished.
    const QString title = r.cancelled          ? QStringLiteral("취소됨")
                          : r.failed.isEmpty() ? QStringLiteral("백업 완료")
                          : r.success == 0     ? QStringLiteral("백업 실패")
                                               : QStringLiteral("일부 파일 백업 실패");
    QLabel* titleLabel = text(title, 18, QFont::Bold, this);
    titleLabel->setObjectName(QStringLiteral("resultTitle"));
    column_->addWidget(titleLabel);
    column_->addWidget(text(QStringLiteral("'") + r.volumeName + QStringLiteral("' 카드"), AppTheme::fontBody(), QFont::Normal, this, kSecondary));

    auto* counters = new QHBoxLayout;
    counters->setSpacing(28);
    counters->addStretch(1);
    auto counter = [&](int value, const QString& caption, const QString& style) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        QLabel* number = text(QString::number(value), 26, QFont::Bold, this, style);
        number->setObjectName(QStringLiteral("counterValue"));
        QLabel* under = text(caption, AppTheme::fontMicro(), QFont::Normal, this, kSecondary);
        under->setObjectName(QStringLiteral("counterCaption"));
        box->addWidget(number);
        box->addWidget(under);
        counters->addLayout(box);
    };
    counter(r.total, QStringLiteral("전체"), {});
    counter(r.success, QStringLiteral("성공"), css(AppTheme::systemGreen()));
    if (!r.failed.isEmpty()) counter(int(r.failed.size()), QStringLiteral("실패"), css(AppTheme::error()));
    if (r.cancelled) counter(r.notProcessed, QStringLiteral("미처리"), css(AppTheme::systemOrange()));
    counters->addStretch(1);
    column_->addLayout(counters);

    if (!r.failed.isEmpty()) {
        column_->addWidget(divider(this));
        QLabel* heading = text(QStringLiteral("실패한 파일:"), AppTheme::fontCaption(), QFont::DemiBold, this, css(AppTheme::error()));
        heading->setAlignment(Qt::AlignLeft);
        column_->addWidget(heading);
        failedList_ = new QScrollArea(this);
        failedList_->setObjectName(QStringLiteral("failedFiles"));
        failedList_->setFrameShape(QFrame::NoFrame);
        failedList_->setWidgetResizable(true);
        failedList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        failedList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* rows = new QWidget(failedList_);
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(4);
        const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (const FailedFile& f : r.failed) {
            auto* row = new QHBoxLayout;
            auto* mark = new QLabel(rows);
            Icons::setPixmap(mark, QStringLiteral("xmark.circle.fill"), Icons::themed(AppTheme::error()), 12);
            auto* name = new QLabel(f.name, rows);
            name->setObjectName(QStringLiteral("failedName"));
            name->setFont(mono);
            auto* reason = new QLabel(QStringLiteral("- ") + f.reason, rows);
            reason->setObjectName(QStringLiteral("failedReason"));
            reason->setStyleSheet(kSecondary);
            // A reason can be long: it wraps within the sheet's width.
            reason->setWordWrap(true);
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(name, 0, Qt::AlignTop);
            row->addWidget(reason, 1);
            list->addLayout(row);
        }
        list->addStretch(1);
        failedList_->setWidget(rows);
        // At most 100 high; scrolls beyond.
        failedList_->setFixedHeight(std::min(100, rows->sizeHint().height() + 2));
        column_->addWidget(failedList_);
    }

    column_->addWidget(divider(this));
    column_->addWidget(text(QStringLiteral("다음 메모리카드를 백업하시겠습니까?"), AppTheme::fontBody(), QFont::Normal, this));
    auto* buttons = new QHBoxLayout;
    finish_ = new QPushButton(QStringLiteral("종료"), this);
    eject_ = new QPushButton(Icons::icon(QStringLiteral("eject.fill"), Qt::white, 14), QStringLiteral("꺼내기"), this);
    BackupSheetStyle::prominent(eject_, AppTheme::error());
    next_ = new QPushButton(QStringLiteral("다음 카드 대기"), this);
    BackupSheetStyle::prominent(next_, AppTheme::accent());
    next_->setToolTip(QStringLiteral("Ctrl+Return"));
    buttons->addStretch(1);
    buttons->addWidget(finish_);
    buttons->addWidget(eject_);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    column_->addLayout(buttons);
    // Return alone presses nothing (it would eject the card): only Ctrl+Return waits for the next card.
    for (QPushButton* b : {finish_, eject_, next_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Each button changes the service first, then closes the sheet.
    connect(finish_, &QPushButton::clicked, this, [this] {
        backup_.finishBackup();
        accept();
    });
    connect(eject_, &QPushButton::clicked, this, [this] {
        backup_.ejectAndFinish();
        accept();
    });
    auto waitForNext = [this] {
        backup_.waitForNextCard();
        accept();
    };
    connect(next_, &QPushButton::clicked, this, waitForNext);
    for (QKeySequence seq : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(seq, this);
        connect(shortcut, &QShortcut::activated, this, waitForNext);
    }
}

