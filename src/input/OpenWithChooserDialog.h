#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class UserDefaults;

// Choosing an outside application: the file dialog of "기타 프로그램 선택..." and the small
// dialog that sets the RAW editor.
class OpenWithChooserDialog : public QDialog {
    Q_OBJECT
public:
    // A .desktop file or an executable program; nullopt when cancelled.
    static std::optional<QString> chooseApplicationFile(QWidget* parent, const QString& title = QStringLiteral("프로그램 선택"));

    // The RAW editor setting: shows the current choice, lets the user pick or clear it.
    explicit OpenWithChooserDialog(UserDefaults& defaults, QWidget* parent = nullptr);

    // Replaced by tests.
    std::function<std::optional<QString>()> pickFile;

    QLabel* currentLabel() const { return current_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* clearButton() const { return clear_; }

private:
    void refresh();

    UserDefaults& defaults_;
    QLabel* current_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* clear_ = nullptr;
};
