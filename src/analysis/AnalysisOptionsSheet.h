#pragma once

#include <QDialog>

#include <functional>

class PhotoStore;
class QCheckBox;
class QLabel;
class QPushButton;

// The options of the quality analysis: six switches bound to the store's analysisOptions, a line
// on the aesthetic score, and "분석 시작". Main thread.
class AnalysisOptionsSheet : public QDialog {
    Q_OBJECT
public:
    AnalysisOptionsSheet(PhotoStore& store, std::function<void()> start, QWidget* parent = nullptr);

    QCheckBox* checkBox(int index) const { return boxes_.value(index); }
    QPushButton* startButton() const { return startButton_; }
    QLabel* modelNote() const { return modelNote_; }

    static QString noModelText();

private:
    PhotoStore& store_;
    std::function<void()> start_;
    QList<QCheckBox*> boxes_;
    QPushButton* startButton_ = nullptr;
    QLabel* modelNote_ = nullptr;
};
