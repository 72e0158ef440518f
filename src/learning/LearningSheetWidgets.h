#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>

class QDialog;
class QHBoxLayout;
class QLabel;
class QProgressBar;

// Parts the selection-learning sheets share, so they read alike.
namespace LearningSheet {

// A label in the system font at `size` points, in `color` when one is given.
QLabel* text(const QString& s, double size, QColor color = {}, QFont::Weight weight = QFont::Normal);
// The same in a monospaced face (counts and file names that should not jitter).
QLabel* mono(const QString& s, double size, QColor color = {}, QFont::Weight weight = QFont::Normal);
// A faint rule between sections.
QFrame* divider(QFrame::Shadow shadow = QFrame::Sunken);
// A sheet's title row: the symbol in the accent colour, `title`, and a close button
// ("closeButton") that rejects `dialog`.
QHBoxLayout* header(QDialog* dialog, const QString& symbol, int symbolSize, QLabel* title);

}  // namespace LearningSheet

// A bar and "done / total" beside it, shown while a sheet's run works. `count` is the label
// for the figures (the row takes it).
class SheetProgressRow final : public QWidget {
public:
    explicit SheetProgressRow(QLabel* count, QWidget* parent = nullptr);
    void setProgress(int done, int total);

private:
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
};
