#pragma once

#include <QDialog>

class PhotoStore;
class QPushButton;
class QTabWidget;

// The settings window: six tabs over the user defaults (every control stores at once) and a bar
// with "되돌리기" (the tab on screen writes its reset values) and "확인" (posts "SettingsChanged"
// so the long-lived parts re-read their settings, then closes this window).
class SettingsView : public QDialog {
    Q_OBJECT
public:
    explicit SettingsView(PhotoStore& store, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* resetButton() const { return reset_; }

    void applySettings();
    void resetTab();

    static constexpr int closeDelayMs = 150;

private:
    void setSaved(bool saved);

    QTabWidget* tabs_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* reset_ = nullptr;
    bool saved_ = false;
};
