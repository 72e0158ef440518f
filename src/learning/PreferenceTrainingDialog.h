#pragma once

#include "learning/SelectionEventStore.h"
#include "learning/UserPreferenceService.h"

#include <QDialog>
#include <QStringList>

class PhotoStore;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SheetProgressRow;

// The taste-training sheet: trains the taste profile from the open folder's ratings, from a
// chosen folder or from the ledger, shows the profile and the ledger's statistics, and exchanges
// profiles as JSON files. A training outlives the sheet.
class PreferenceTrainingDialog : public QDialog {
    Q_OBJECT
public:
    enum class TrainingSource { currentFolderRated, selectFolder, eventStore };

    explicit PreferenceTrainingDialog(PhotoStore& store, QWidget* parent = nullptr);

    static QString label(TrainingSource source);
    static QString byteFormat(qint64 bytes);
    static QString timeAgo(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
    // Image files under `folder` (hidden entries skipped), at most `cap`. Any thread.
    static QStringList collectImages(const QString& folder, int cap = UserPreferenceService::maxPhotosPerSide);

    void setTrainingSource(TrainingSource source);
    // The start button: the folder source asks for a folder first.
    void runTraining();
    // The folder source with its folder chosen (walked on a worker).
    void trainFromFolder(const QString& folder);
    void exportTo(const QString& path);
    void importFrom(const QString& path, UserPreferenceService::MergeStrategy strategy);
    QString resultMessage() const { return resultMessage_; }
    bool isTraining() const { return training_; }
    const SelectionEventStore::Stats& stats() const { return stats_; }

private:
    void runTrain(const QStringList& positives, const QStringList& negatives);
    void refreshStats();
    void refresh();
    void setMessage(const QString& message);
    void exportProfile();
    void importProfile();

    PhotoStore& store_;
    TrainingSource source_ = TrainingSource::currentFolderRated;
    bool training_ = false;
    int progressDone_ = 0;
    int progressTotal_ = 0;
    QString resultMessage_;
    SelectionEventStore::Stats stats_;

    QWidget* profileBox_ = nullptr;
    QVBoxLayout* profileLayout_ = nullptr;
    QWidget* statsBox_ = nullptr;
    QVBoxLayout* statsLayout_ = nullptr;
    QList<QPushButton*> sourceRows_;
    SheetProgressRow* progressRow_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* start_ = nullptr;
};
