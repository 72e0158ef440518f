#include "card-backup/BackupSession.h"

#include "platform/ByteSize.h"
#include "platform/WorkQueue.h"

#include <QFileInfo>

#include <cmath>

namespace BackupTexts {

QString duration(double seconds) {
    const qint64 whole = qint64(std::trunc(std::max(0.0, seconds)));
    if (seconds < 60) return QString::number(whole) + QStringLiteral("초");
    return QString::number(whole / 60) + QStringLiteral("분 ") + QString::number(whole % 60) + QStringLiteral("초");
}

std::pair<QString, QString> speedAndEta(double elapsed, int done, int total, qint64 bytesCopied) {
    if (!(elapsed > 0.5) || done < 1) return {};
    const QString speed = ByteSize::speed(double(bytesCopied) / elapsed);
    const double rate = double(done) / elapsed;
    const double remaining = double(std::max(0, total - done)) / rate;
    return {speed, duration(remaining)};
}

QString failure(const QString& why) {
    const QString text = QStringLiteral("복사 실패");
    return why.isEmpty() ? text : text + QStringLiteral(" — ") + why;
}

}  // namespace BackupTexts

BackupSession::BackupSession(const QString& volumeURL, const QString& destinationURL, QObject* parent)
    : BackupSessionProgress(parent),
      volumeURL_(volumeURL),
      volumeName_(QFileInfo(volumeURL).fileName()),
      destinationURL_(destinationURL) {}

void BackupSession::setIsCancelled(bool cancelled) {
    if (shared_->cancelled.exchange(cancelled) == cancelled) return;
    emit changed();
}

void BackupSession::setTotal(int total, qint64 totalBytes) {
    total_ = total;
    totalBytes_ = totalBytes;
    emit changed();
}

void BackupSession::setDone(int done) {
    done_ = done;
    updateSpeedAndETA();
}

void BackupSession::complete(const BackupResult& result) {
    isComplete_ = true;
    result_ = result;
    emit changed();
}

void BackupSession::updateSpeedAndETA(double now) {
    // The texts keep their last values until there is something to say.
    const auto [speed, eta] = BackupTexts::speedAndEta(now - startTime_, done_, total_, bytesCopied());
    if (!speed.isEmpty()) {
        speed_ = speed;
        eta_ = eta;
    }
    emit changed();
}

void BackupSession::updateSpeedAndETA() { updateSpeedAndETA(Clock::current().now()); }
