#pragma once

#include "fileops/FileConflictResolver.h"

#include <QDialog>

class QPushButton;

// The one question of a transfer whose names exist at the destination: merge or overwrite, skip,
// rename or cancel, for all of them at once. Only its buttons (Return, Escape included) end it;
// closing it otherwise counts as cancel.
class FileConflictDialog : public QDialog {
    Q_OBJECT
public:
    explicit FileConflictDialog(const QList<FileConflict>& conflicts, QWidget* parent = nullptr);

    FileConflictStrategy choice() const { return choice_; }

    // "파일 3개가 이미 존재합니다." and its folder forms.
    static QString summaryText(const QList<FileConflict>& conflicts);
    // Name and description of an option row (mergeOrOverwrite, skip or rename).
    static QString optionName(FileConflictStrategy strategy, bool anyFolder);
    static QString optionDescription(FileConflictStrategy strategy, bool anyFolder);

    static constexpr int shownConflicts = 5;

private:
    QPushButton* addChoice(const QString& text, FileConflictStrategy strategy, int minWidth);

    FileConflictStrategy choice_ = FileConflictStrategy::cancel;
};
