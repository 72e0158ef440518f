#pragma once

#include "fileops/ProgressSources.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

// One file of a card that did not end up in the backup, with why.
struct FailedFile {
    QUuid id = QUuid::createUuid();
    QString name;    // the source's file name
    QString reason;  // "복사 실패 — " and why
};

// The outcome of one card backup.
struct BackupResult {
    int total = 0;          // files found on the card
    int success = 0;        // copied or already there (never files the backup did not come to)
    int skipped = 0;        // identical copies already in the destination
    QList<FailedFile> failed;
    QString volumeName;
    bool cancelled = false;
    int notProcessed = 0;   // after a cancel: files the backup never came to
    QString volumeURL;      // the card this result belongs to (empty once it was unmounted)
};

// Texts of the progress bar's speed and remaining-time lines.
namespace BackupTexts {
// "12.3 MB/s" and "2분 5초"; both empty during the first half second or before the first file.
// The speed counts bytes (MiB per second), the remaining time counts files.
std::pair<QString, QString> speedAndEta(double elapsedSeconds, int done, int total, qint64 bytesCopied);
// "59초", "2분 5초" (whole seconds, truncated).
QString duration(double seconds);
// What the result shows beside a file that was not backed up: "복사 실패 — <why>".
QString failure(const QString& why);
}  // namespace BackupTexts

// The progress of one running backup as the window shows it. Main thread, except the cancel flag
// and the byte counter, which the copy job reads and adds to from its own thread.
class BackupSession : public BackupSessionProgress {
    Q_OBJECT
public:
    // What the copy job shares with the session; it may outlive the session object.
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<qint64> bytesCopied{0};
    };

    BackupSession(const QString& volumeURL, const QString& destinationURL, QObject* parent = nullptr);

    QUuid id() const override { return id_; }
    QString volumeName() const override { return volumeName_; }
    qint64 totalBytes() const override { return totalBytes_; }
    int done() const override { return done_; }
    int total() const override { return total_; }
    QString speed() const override { return speed_; }
    QString eta() const override { return eta_; }
    bool isComplete() const override { return isComplete_; }
    void setIsCancelled(bool cancelled) override;

    const QString& volumeURL() const { return volumeURL_; }
    const QString& destinationURL() const { return destinationURL_; }
    bool isCancelled() const { return shared_->cancelled.load(); }
    qint64 bytesCopied() const { return shared_->bytesCopied.load(); }
    const std::optional<BackupResult>& result() const { return result_; }
    double startTime() const { return startTime_; }
    const std::shared_ptr<Shared>& shared() const { return shared_; }

    void setTotal(int total, qint64 totalBytes);
    void setStartTime(double seconds) { startTime_ = seconds; }
    void setDone(int done);
    void complete(const BackupResult& result);
    // Recomputes speed and remaining time at `now` (seconds on the clock of startTime).
    void updateSpeedAndETA(double now);
    void updateSpeedAndETA();

private:
    QUuid id_ = QUuid::createUuid();
    QString volumeURL_;
    QString volumeName_;
    QString destinationURL_;
    int done_ = 0;
    int total_ = 0;
    QString speed_;
    QString eta_;
    bool isComplete_ = false;
    std::optional<BackupResult> result_;
    double startTime_ = 0;
    qint64 totalBytes_ = 0;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
