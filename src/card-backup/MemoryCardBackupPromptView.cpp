#include "card-backup/MemoryCardBackupPromptView.h"

#include "card-backup/MemoryCardBackupService.h"
#include "card-backup/BackupSheetStyle.h"
#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

using BackupSheetStyle::divider;
using BackupSheetStyle::text;

std::optional<QString> standardChooser(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("사진을 백업할 폴더를 선택하세요 (새 폴더 생성 가능)"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("백업 시작"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool isInside(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

}  // namespace

MemoryCardBackupPromptView::MemoryCardBackupPromptView(MemoryCardBackupService& backup, QWidget* parent)
    : QDialog(parent), backup_(backup) {
    setObjectName(QStringLiteral("memoryCardBackupPrompt"));
    setWindowTitle(QStringLiteral("메모리카드 백업"));
    setFixedWidth(400);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);

    auto* icon = new QLabel(this);
    Icons::setPixmap(icon, QStringLiteral("sdcard.fill"), Icons::themed(AppTheme::accent()), 44);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    col->addWidget(text(QStringLiteral("메모리카드 감지됨"), 18, QFont::Bold, this));
    volume_ = text({}, AppTheme::fontBody(), QFont::Normal, this, BackupSheetStyle::secondary());
    volume_->setObjectName(QStringLiteral("cardVolume"));
    col->addWidget(volume_);

    countRow_ = new QFrame(this);
    countRow_->setObjectName(QStringLiteral("photoCountRow"));
    QColor tint = AppTheme::accent();
    tint.setAlphaF(0.1);
    countRow_->setStyleSheet(QStringLiteral("#photoCountRow { background: rgba(%1,%2,%3,%4); border-radius: 8px; }")
                                 .arg(tint.red())
                                 .arg(tint.green())
                                 .arg(tint.blue())
                                 .arg(tint.alphaF()));
    auto* row = new QHBoxLayout(countRow_);
    row->setContentsMargins(12, 10, 12, 10);
    auto* stack = new QLabel(countRow_);
    Icons::setPixmap(stack, QStringLiteral("photo.stack"), Icons::themed(AppTheme::accent()), 18);
    count_ = new QLabel(countRow_);
    count_->setObjectName(QStringLiteral("photoCount"));
    count_->setFont(AppTheme::systemFont(AppTheme::fontBody(), QFont::Medium));
    row->addStretch(1);
    row->addWidget(stack);
    row->addWidget(count_);
    row->addStretch(1);
    col->addWidget(countRow_);

    col->addWidget(divider(this));
    col->addWidget(text(QStringLiteral("백업할 폴더를 선택하세요"), AppTheme::fontCaption(), QFont::Normal, this, BackupSheetStyle::secondary()));

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    choose_ = new QPushButton(QStringLiteral("폴더 선택..."), this);
    BackupSheetStyle::prominent(choose_, AppTheme::accent());
    choose_->setToolTip(QStringLiteral("Ctrl+Return"));
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(choose_);
    buttons->addStretch(1);
    col->addLayout(buttons);
    // Return alone presses nothing: only Ctrl+Return chooses the folder.
    for (QPushButton* b : {cancel_, choose_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(choose_, &QPushButton::clicked, this, &MemoryCardBackupPromptView::selectBackupFolder);
    for (QKeySequence seq : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(seq, this);
        connect(shortcut, &QShortcut::activated, this, &MemoryCardBackupPromptView::selectBackupFolder);
    }

    connect(&backup_, &MemoryCardBackupService::changed, this, &MemoryCardBackupPromptView::refresh);
    refresh();
}

void MemoryCardBackupPromptView::refresh() {
    volume_->setText(QStringLiteral("'") + backup_.detectedVolumeName() + QStringLiteral("' 카드의 사진을 백업합니다"));
    // The count comes from the service's one scan of the card, never from a scan while drawing.
    countRow_->setHidden(!backup_.detectedVolumeURL().has_value());
    const std::optional<int> n = backup_.detectedPhotoCount();
    count_->setText(n ? QString::number(*n) + QStringLiteral("장의 사진이 발견되었습니다") : QStringLiteral("사진을 세는 중..."));
    adjustSize();
}

void MemoryCardBackupPromptView::selectBackupFolder() {
    const auto& choose = backup_.hooks().chooseFolder;
    const std::optional<QString> folder = choose ? choose(this) : standardChooser(this);
    if (!folder || folder->isEmpty()) return;
    // The card may have gone while the picker was open.
    const std::optional<QString> card = backup_.detectedVolumeURL();
    if (!card) return;
    if (isInside(*folder, *card)) {
        QMessageBox::warning(this, QStringLiteral("메모리카드 백업"),
                             QStringLiteral("메모리카드 안의 폴더에는 백업할 수 없습니다. 다른 폴더를 선택하세요."));
        return;
    }
    accept();
    backup_.startBackup(*card, *folder);
}
