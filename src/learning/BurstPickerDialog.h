#pragma once

#include "learning/BurstPickerService.h"

#include <QDialog>

#include <atomic>
#include <memory>

class PhotoStore;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class SheetProgressRow;

// The burst best-shot sheet: finds the bursts of the open folder, scores their shots by the
// chosen criteria and marks each burst's best shot. A run outlives the sheet: its results are
// applied when picking finishes, with the marker last chosen.
class BurstPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit BurstPickerDialog(PhotoStore& store, QWidget* parent = nullptr);

    static BurstPickerCriteria preset(const QString& name);
    static QStringList presetNames();
    static QString strictnessCaption(double strictness);
    // Marks the best shots where the photographer has not marked them yet (one undo step) and
    // records the outcome of every shot of every group in the ledger; returns how many best shots
    // kept a mark of the photographer's instead. Main thread.
    static int applyResults(PhotoStore& store, const QList<BurstPickResult>& results,
                             BurstPickerCriteria::ResultMarker marker);

    const BurstPickerCriteria& criteria() const { return criteria_; }
    QString resultMessage() const { return resultMessage_; }
    bool isProcessing() const { return processing_; }

private:
    void run();
    void applyPreset(const QString& name);
    void syncControls();
    void refreshStatus();
    void fitHeight();
    void setMessage(const QString& message);

    PhotoStore& store_;
    BurstPickerCriteria criteria_;
    QString presetName_;
    double timeWindowSeconds_ = 5.0;
    double minSimilarity_ = 0.88;
    bool processing_ = false;
    int progressDone_ = 0;
    int progressTotal_ = 0;
    int detectedGroupCount_ = 0;
    QString resultMessage_;
    // Shared with a run that may outlive the sheet.
    std::shared_ptr<std::atomic<int>> marker_;
    bool syncing_ = false;

    QComboBox* presetBox_ = nullptr;
    QLabel* intervalText_ = nullptr;
    QSlider* interval_ = nullptr;
    QLabel* similarityText_ = nullptr;
    QSlider* similarity_ = nullptr;
    QList<QPair<QCheckBox*, bool BurstPickerCriteria::*>> switches_;
    QCheckBox* taste_ = nullptr;
    QLabel* weightText_ = nullptr;
    QSlider* weight_ = nullptr;
    QSlider* strictness_ = nullptr;
    QLabel* strictnessText_ = nullptr;
    QButtonGroup* markerGroup_ = nullptr;
    QLabel* groupLine_ = nullptr;
    SheetProgressRow* progressRow_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* start_ = nullptr;
};
