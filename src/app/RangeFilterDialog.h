#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the bounds of the file-number range filter.
class RangeFilterDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { apply, clear, cancel };

    RangeFilterDialog(std::optional<qint64> min, std::optional<qint64> max, int photoCount, QWidget* parent = nullptr);

    Choice choice() const { return choice_; }
    QLineEdit* minField() const { return min_; }
    QLineEdit* maxField() const { return max_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }

    struct Result {
        bool changed = false;
        std::optional<qint64> min;
        std::optional<qint64> max;
    };
    // What the choice means for the bounds: apply reads both fields, clear unsets both.
    Result result() const;

private:
    Choice choice_ = Choice::cancel;
    QLineEdit* min_ = nullptr;
    QLineEdit* max_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
