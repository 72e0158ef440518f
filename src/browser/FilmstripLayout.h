#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The filmstrip's window of cells and its wheel steps, free of widgets.
namespace FilmstripLayout {

double cellHeight(double stripHeight);
double cellWidth(double stripHeight);
// Slots that fit a width: odd, at least 3.
int visibleSlots(double width, double cellWidth);
// First list index of the window centred on `centre` (clamped to the list).
int windowStart(int centre, int visible, int count);

// Files dropped on a folder cell that may move into it: never the folder itself, nor a folder
// that holds it.
QStringList folderDropCandidates(const QStringList& files, const QString& folder);

// Turns wheel deltas into whole steps, keeping the remainder between events.
class WheelAccumulator {
public:
    // Positive steps go toward the end of the list. `precise`: trackpad deltas (80 points a step).
    int feed(double dx, double dy, bool precise);
    double remainder() const { return accum_; }

private:
    double accum_ = 0;
};

} // namespace FilmstripLayout
