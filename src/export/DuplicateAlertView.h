#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

// The prompt shown when names of an export already exist at its destination: the first five
// names ("... 외 <n>개" for the rest) and the choice among overwriting, exporting under new names,
// skipping the taken names, or closing without exporting (Escape). It decides nothing itself.
class DuplicateAlertView : public QDialog {
    Q_OBJECT
public:
    DuplicateAlertView(const QStringList& duplicateFiles, std::function<void()> onOverwrite,
                       std::function<void()> onRename, std::function<void()> onSkip, std::function<void()> onCancel,
                       QWidget* parent = nullptr);

    const QStringList& duplicateFiles() const { return duplicateFiles_; }

    // "닫기" and Escape: closes and runs onCancel.
    void reject() override;

private:
    void choose(const std::function<void()>& action);

    QStringList duplicateFiles_;
    std::function<void()> onCancel_;
    bool answered_ = false;
};
