#include "grid/FolderPreviewCache.h"

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "model/MemoryGuardService.h"
#include "platform/WorkQueue.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isMedia(const QFileInfo& info) { return FileMatchingService::isKnownExtension(info.suffix().toLower()); }

// Visible entries of a folder, in name order; nothing when it cannot be listed.
std::optional<QFileInfoList> listing(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    QFileInfoList out;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!info.fileName().startsWith(QLatin1Char('.'))) out.append(info);
    return out;
}

} // namespace

FolderPreviewCache& FolderPreviewCache::shared() {
    static FolderPreviewCache* cache = [] {
        auto* c = new FolderPreviewCache;
        // The memory guard may call from any thread; the cache belongs to the main thread.
        const auto release = [] {
            MainQueue::async([] {
                FolderPreviewCache::shared().removeAll();
                AppLogger::log(LogCategory::info, QStringLiteral("🆘 FolderPreviewCache 메모리 압박 해제"));
            });
        };
        MemoryGuardService::shared().registerReleaseHandler(MemoryGuardService::Level::warning,
                                                            QStringLiteral("folderPreviewCache"), release);
        MemoryGuardService::shared().registerReleaseHandler(MemoryGuardService::Level::emergency,
                                                            QStringLiteral("folderPreviewCache"), release);
        AppLogger::log(LogCategory::info, QStringLiteral("📁 FolderPreviewCache 초기화 (countLimit=500)"));
        return c;
    }();
    return *cache;
}

FolderPreviewCache::FolderPreviewCache() = default;

QString FolderPreviewCache::statusLine(const Entry& entry, bool english) {
    if (!entry.images.isEmpty()) return {};
    if (entry.subfolders >= 1)
        return QString::number(entry.subfolders) + (english ? QStringLiteral(" folders") : QStringLiteral("개 폴더"));
    if (entry.count == 0) return english ? QStringLiteral("No files") : QStringLiteral("파일 없음");
    return {};
}

bool FolderPreviewCache::englishTexts(const std::optional<QString>& appLanguage) {
    return appLanguage.value_or(QStringLiteral("ko")) != QLatin1String("ko");
}

QList<int> FolderPreviewCache::pickPositions(int candidates) {
    QList<int> out;
    if (candidates <= 4) {
        for (int i = 0; i < candidates; ++i) out << i;
        return out;
    }
    const int step = candidates / 4;
    for (int i = 0; i < 4; ++i) out << i * step;
    return out;
}

FolderPreviewCache::Entry FolderPreviewCache::compute(const QString& folder, int previewSize) {
    Entry e;
    const auto infos = listing(folder);
    if (!infos) {
        e.unreadable = true;
        return e;
    }
    QStringList candidates;
    QStringList subfolders;
    for (const QFileInfo& info : *infos) {
        // A folder named like a media file counts as both.
        if (isMedia(info)) {
            ++e.count;
            candidates << info.absoluteFilePath();
        }
        if (info.isDir()) subfolders << info.absoluteFilePath();
    }
    e.subfolders = int(subfolders.size());
    if (e.count == 0) {
        for (int i = 0; i < subfolders.size() && i < 4 && candidates.size() < 4; ++i) {
            const auto inner = listing(subfolders[i]);
            if (!inner) continue;
            for (const QFileInfo& info : *inner)
                if (isMedia(info)) {
                    candidates << info.absoluteFilePath();
                    break;
                }
        }
    }
    for (int pos : pickPositions(int(candidates.size()))) {
        const QString& path = candidates[pos];
        if (QFileInfo(path).isDir()) continue;  // counted, but gives no picture
        const QImage img = ThumbnailLoader::extractThumbnail(path, previewSize);
        if (!img.isNull()) e.images << img;
    }
    return e;
}

std::optional<FolderPreviewCache::Entry> FolderPreviewCache::entry(const QString& folder) {
    if (const Entry* hit = cache_.object(folder)) return *hit;
    if (unreadable_.contains(folder)) {
        Entry e;
        e.unreadable = true;
        return e;
    }
    if (loading_.contains(folder)) return std::nullopt;
    const quint64 ticket = nextTicket_++;
    loading_.insert(folder, ticket);
    std::weak_ptr<bool> alive = alive_;
    ConcurrentQueue::global(Qos::utility).async([this, alive, folder, ticket] {
        if (alive.expired()) return;
        Entry e = compute(folder);
        MainQueue::async([this, alive, folder, ticket, e] {
            if (alive.expired()) return;
            // A scan started before the entry was dropped may be stale; only the newest counts.
            if (loading_.value(folder) != ticket) return;
            loading_.remove(folder);
            if (e.unreadable)
                unreadable_.insert(folder);
            else
                cache_.insert(folder, new Entry(e));
            emit entryReady(folder);
        });
    });
    return std::nullopt;
}

void FolderPreviewCache::remove(const QString& folder) {
    cache_.remove(folder);
    unreadable_.remove(folder);
    loading_.remove(folder);
}

void FolderPreviewCache::removeAll() {
    cache_.clear();
    unreadable_.clear();
    loading_.clear();
    emit cleared();
}

void FolderPreviewCache::forgetUnreadable() { unreadable_.clear(); }
