#include "fileops/FileConflictDialog.h"

#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor secondaryColor(const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); }

QLabel* label(const QString& text, int pixelSize, bool semibold = false, const QColor& color = QColor()) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    if (semibold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    if (color.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

FileConflictResolver::Prompt& installedPrompt() {
    static FileConflictResolver::Prompt prompt;
    return prompt;
}

} // namespace

FileConflictDialog::FileConflictDialog(const QList<FileConflict>& conflicts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("이름 충돌 처리"));
    // A title bar only: the dialog ends through its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(560, 360);

    const bool anyFolder = std::any_of(conflicts.begin(), conflicts.end(), [](const FileConflict& c) { return c.isFolder; });
    const QColor secondary = secondaryColor(this);

    auto* root = new QVBoxLayout(this);
    root->setSpacing(14);
    root->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("appIcon"));
        icon->setPixmap(appIcon.pixmap(48, 48));
        icon->setFixedSize(48, 48);
        header->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(QStringLiteral("대상 위치에 동일한 이름이 있습니다"), 14, true));
    QLabel* summary = label(summaryText(conflicts), 12, false, secondary);
    summary->setObjectName(QStringLiteral("summary"));
    titles->addWidget(summary);
    header->addLayout(titles);
    header->addStretch();
    root->addLayout(header);
    root->addWidget(divider());

    auto* list = new QVBoxLayout;
    list->setSpacing(3);
    list->setContentsMargins(0, 4, 0, 4);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    const int nameWidth = 560 - 2 * 20 - 10 - 6;
    for (int i = 0; i < std::min<int>(int(conflicts.size()), shownConflicts); ++i) {
        const FileConflict& c = conflicts[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel;
        symbol->setProperty("symbol", c.isFolder ? QStringLiteral("folder.fill") : QStringLiteral("doc.fill"));
        Icons::setPixmap(symbol, symbol->property("symbol").toString(),
                         Icons::themed(c.isFolder ? AppTheme::accent() : AppTheme::textSecondary()), 10);
        auto* name = new QLabel;
        name->setObjectName(QStringLiteral("conflictName"));
        name->setFont(mono);
        name->setMinimumHeight(QFontMetrics(mono).lineSpacing() + 2); // room for underscores
        name->setText(QFontMetrics(mono).elidedText(FileConflictResolver::Files::lastComponent(c.source),
                                                    Qt::ElideMiddle, nameWidth));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addWidget(name, 1, Qt::AlignVCenter);
        list->addLayout(row);
    }
    if (conflicts.size() > shownConflicts) {
        QLabel* more = label(QStringLiteral("… 외 %1개").arg(conflicts.size() - shownConflicts), 10, false, secondary);
        more->setObjectName(QStringLiteral("moreConflicts"));
        more->setContentsMargins(16, 0, 0, 0);
        list->addWidget(more);
    }
    root->addLayout(list);
    root->addWidget(divider());

    auto* options = new QVBoxLayout;
    options->setSpacing(4);
    options->addWidget(label(QStringLiteral("처리 방법"), 11, true, secondary));
    for (FileConflictStrategy s : {FileConflictStrategy::mergeOrOverwrite, FileConflictStrategy::skip, FileConflictStrategy::rename}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(label(QStringLiteral("•"), 10, false, secondary), 0, Qt::AlignBaseline);
        QLabel* name = label(optionName(s, anyFolder), 11, true);
        QLabel* description = label(optionDescription(s, anyFolder), 11, false, secondary);
        name->setObjectName(QStringLiteral("optionName"));
        description->setObjectName(QStringLiteral("optionDescription"));
        row->addWidget(name, 0, Qt::AlignBaseline);
        row->addWidget(description, 1, Qt::AlignBaseline);
        options->addLayout(row);
    }
    root->addLayout(options);
    root->addStretch();
    root->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    QPushButton* merge = addChoice(optionName(FileConflictStrategy::mergeOrOverwrite, anyFolder),
                                   FileConflictStrategy::mergeOrOverwrite, 110);
    merge->setObjectName(QStringLiteral("mergeButton"));
    merge->setDefault(true);
    buttons->addWidget(merge);
    QPushButton* skip = addChoice(QStringLiteral("건너뛰기"), FileConflictStrategy::skip, 80);
    skip->setObjectName(QStringLiteral("skipButton"));
    buttons->addWidget(skip);
    QPushButton* rename = addChoice(QStringLiteral("이름 변경"), FileConflictStrategy::rename, 80);
    rename->setObjectName(QStringLiteral("renameButton"));
    buttons->addWidget(rename);
    QPushButton* cancel = addChoice(QStringLiteral("취소"), FileConflictStrategy::cancel, 60);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    buttons->addStretch();
    root->addLayout(buttons);
    merge->setFocus();
}

QPushButton* FileConflictDialog::addChoice(const QString& text, FileConflictStrategy strategy, int minWidth) {
    auto* button = new QPushButton(text, this);
    button->setMinimumWidth(minWidth);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, strategy] {
        choice_ = strategy;
        if (strategy == FileConflictStrategy::cancel) reject();
        else accept();
    });
    return button;
}

QString FileConflictDialog::summaryText(const QList<FileConflict>& conflicts) {
    const auto folders = std::count_if(conflicts.begin(), conflicts.end(), [](const FileConflict& c) { return c.isFolder; });
    const auto files = conflicts.size() - folders;
    if (folders == 0) return QStringLiteral("파일 %1개가 이미 존재합니다.").arg(files);
    if (files == 0) return QStringLiteral("폴더 %1개가 이미 존재합니다.").arg(folders);
    return QStringLiteral("폴더 %1개, 파일 %2개가 이미 존재합니다.").arg(folders).arg(files);
}

QString FileConflictDialog::optionName(FileConflictStrategy strategy, bool anyFolder) {
    switch (strategy) {
    case FileConflictStrategy::mergeOrOverwrite: return anyFolder ? QStringLiteral("병합 / 덮어쓰기") : QStringLiteral("덮어쓰기");
    case FileConflictStrategy::skip: return QStringLiteral("건너뛰기");
    case FileConflictStrategy::rename: return QStringLiteral("이름 변경");
    case FileConflictStrategy::cancel: return QStringLiteral("취소");
    }
    return QString();
}

QString FileConflictDialog::optionDescription(FileConflictStrategy strategy, bool anyFolder) {
    switch (strategy) {
    case FileConflictStrategy::mergeOrOverwrite:
        return anyFolder ? QStringLiteral("같은 이름을 새 걸로 대체 (폴더는 재귀 병합)") : QStringLiteral("기존 파일을 새 걸로 대체");
    case FileConflictStrategy::skip:
        return QStringLiteral("같은 이름은 그대로 두고, 없는 것만 채우기") +
               (anyFolder ? QStringLiteral(" (폴더는 재귀 병합)") : QString());
    case FileConflictStrategy::rename: return QStringLiteral("복사본처럼 '_1' 접미사 자동 부여");
    case FileConflictStrategy::cancel: return QString();
    }
    return QString();
}

namespace FileConflictResolver {

void setPromptForTesting(Prompt prompt) { installedPrompt() = std::move(prompt); }

FileConflictStrategy promptUser(const QList<FileConflict>& conflicts) {
    if (installedPrompt()) return installedPrompt()(conflicts);
    // A dialog off the main thread cannot be shown; nothing is touched then.
    if (!qApp || QThread::currentThread() != qApp->thread()) return FileConflictStrategy::cancel;
    FileConflictDialog dialog(conflicts, QApplication::activeWindow());
    dialog.exec();
    return dialog.choice();
}

} // namespace FileConflictResolver
