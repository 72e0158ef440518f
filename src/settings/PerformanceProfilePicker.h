#pragma once

#include "store/StoreTypes.h"

#include <QWidget>

class InitialPreviewGenerator;
class PhotoStore;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;

// The store's three performance profiles as one row of segments, and beside it a status line for
// the profile in force: analysis or thumbnail progress (standard), what fast culling switches off,
// or the folder prewarm with its start and stop buttons (prewarm). Choosing a segment only sets
// the store's profile; the prewarm starts and stops only by its own buttons.
class PerformanceProfilePicker : public QWidget {
    Q_OBJECT
public:
    PerformanceProfilePicker(PhotoStore& store, InitialPreviewGenerator& prewarm, QWidget* parent = nullptr);

    void refresh();

    // What is shown, for checks.
    QToolButton* segment(int index) const { return segments_[index]; }
    QToolButton* startButton() const { return start_; }
    QToolButton* stopButton() const { return stop_; }

    static constexpr int maxPrewarmEntries = 5000;
    // The one-line description of a profile (the segment's help text).
    static QString description(PerformanceProfile profile);

private:
    void startPrewarm();

    PhotoStore& store_;
    InitialPreviewGenerator& prewarm_;
    QToolButton* segments_[3] = {};
    QLabel* dot_ = nullptr;
    QLabel* fastCullSymbol_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QToolButton* start_ = nullptr;
    QToolButton* stop_ = nullptr;
};
