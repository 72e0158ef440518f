#include "thumbnails/BrokenFiles.h"

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "platform/NotificationCenter.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegSegments.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool startsWith(const QByteArray& head, std::initializer_list<unsigned char> bytes) {
    if (head.size() < qsizetype(bytes.size())) return false;
    int i = 0;
    for (const unsigned char b : bytes)
        if (static_cast<unsigned char>(head[i++]) != b) return false;
    return true;
}

}  // namespace

BrokenFiles& BrokenFiles::shared() {
    static BrokenFiles instance;
    return instance;
}

QString BrokenFiles::diagnose(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("파일을 읽을 수 없습니다 (권한 또는 연결 문제)");
    if (file.size() == 0) return QStringLiteral("빈 파일입니다 (0 바이트)");
    const QByteArray head = file.read(16);
    using Kind = FileMatchingService::FileKind;
    switch (FileMatchingService::kindOfFile(path)) {
    case Kind::jpg:
        if (!startsWith(head, {0xFF, 0xD8}))
            return QStringLiteral("JPEG 파일이 아닙니다 (확장자만 JPEG)");
        // A whole picture too large for any decode here is no damage.
        if (file.seek(0)) {
            const QByteArray start = file.read(256 * 1024);
            if (const auto size = JpegSegments::frameSize(start);
                size && HWJPEGDecoder::scaledDecodeSize(size->width(), size->height(), 1).isEmpty())
                return QStringLiteral("사진이 너무 커서 열 수 없습니다 (%1×%2)").arg(size->width()).arg(size->height());
        }
        return QStringLiteral("JPEG 데이터가 손상되었거나 잘렸습니다");
    case Kind::raw:
        return QStringLiteral("RAW 데이터를 읽을 수 없습니다 (잘렸거나 손상됨)");
    default:
        return QStringLiteral("이미지 데이터를 해독할 수 없습니다");
    }
}

QString BrokenFiles::damageNotice() { return QStringLiteral("파일이 잘렸거나 손상되었습니다 — 읽을 수 있는 부분만 표시합니다"); }

void BrokenFiles::markDamaged(const QString& path, const std::optional<FileIdentity>& readAs) {
    if (path.isEmpty() || !readAs) return;
    bool fresh = false;
    {
        std::lock_guard g(lock_);
        const auto it = damaged_.constFind(path);
        fresh = it == damaged_.constEnd() || it->id != readAs;
        damaged_.insert(path, Entry{readAs, damageNotice()});
    }
    if (fresh) AppLogger::log(LogCategory::image, QStringLiteral("Damaged file shown in part: ") + path);
}

std::optional<QString> BrokenFiles::stillDamaged(const QString& path) {
    return stillRecorded(damaged_, path);
}

void BrokenFiles::markBroken(const QString& path, const std::optional<FileIdentity>& readAs) {
    using Kind = FileMatchingService::FileKind;
    const Kind kind = FileMatchingService::kindOfFile(path);
    // Other documents are never pictures, so their missing thumbnail is no fault.
    if (path.isEmpty() || !readAs || (kind != Kind::jpg && kind != Kind::raw && kind != Kind::image && kind != Kind::video))
        return;
    Entry entry{readAs, diagnose(path)};
    bool fresh = false;
    {
        std::lock_guard g(lock_);
        const auto it = entries_.constFind(path);
        fresh = it == entries_.constEnd() || it->id != entry.id;
        entries_.insert(path, entry);
    }
    if (!fresh) return;
    AppLogger::log(LogCategory::error, QStringLiteral("열 수 없는 파일: %1 — %2")
                                           .arg(QFileInfo(path).fileName(), entry.reason));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(markedNotification), path);
}

std::optional<QString> BrokenFiles::stillBroken(const QString& path) { return stillRecorded(entries_, path); }

std::optional<QString> BrokenFiles::stillRecorded(QHash<QString, Entry>& list, const QString& path) {
    {
        std::lock_guard g(lock_);
        if (!list.contains(path)) return std::nullopt;
    }
    const auto id = FileIdentity::of(path);
    std::lock_guard g(lock_);
    const auto it = list.find(path);
    if (it == list.end()) return std::nullopt;
    if (!id || id != it->id) {
        list.erase(it);
        return std::nullopt;
    }
    return it->reason;
}

std::optional<QString> BrokenFiles::knownReason(const QString& path) const {
    std::lock_guard g(lock_);
    const auto it = entries_.constFind(path);
    if (it == entries_.constEnd()) return std::nullopt;
    return it->reason;
}

void BrokenFiles::forget(const QString& path) {
    std::lock_guard g(lock_);
    entries_.remove(path);
    damaged_.remove(path);
}
