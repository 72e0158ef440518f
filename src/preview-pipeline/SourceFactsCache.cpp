#include "preview-pipeline/SourceFactsCache.h"

#include "thumbnails/LibRawDecoder.h"

#include <QFile>
#include <QScopeGuard>

SourceFactsCache& SourceFactsCache::shared() {
    static SourceFactsCache instance;
    return instance;
}

SourceFactsCache::SourceFactsCache(int maxEntries) : maxEntries_(std::max(1, maxEntries)) {}

template <typename Read>
SourceFactsCache::Known SourceFactsCache::obtain(const QString& path, const FileIdentity& id, Part part, Read read) {
    QSet<QString>& reading = part == Part::head ? readingHead_ : readingRaw_;
    {
        std::unique_lock l(lock_);
        for (;;) {
            const auto it = entries_.constFind(path);
            if (it != entries_.constEnd() && it->id == id &&
                (part == Part::head ? it->facts.headRead : it->facts.rawRead))
                return it->facts;
            if (!reading.contains(path)) break;
            readDone_.wait(l);
        }
        reading.insert(path);
    }
    const auto done = qScopeGuard([&] {
        {
            std::lock_guard l(lock_);
            reading.remove(path);
        }
        readDone_.notify_all();
    });
    // Nothing: the file could not be read now, and is tried again next time.
    const std::optional<Known> fresh = read();
    if (!fresh) return {};
    store(path, id, part, *fresh);
    return *fresh;
}

void SourceFactsCache::store(const QString& path, const FileIdentity& id, Part part, const Known& facts) {
    std::lock_guard l(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) {
        it = entries_.insert(path, Entry{id, {}});
        order_.append(path);
    } else if (!(it->id == id)) {
        it->id = id;
        it->facts = {};
    }
    if (part == Part::head) {
        it->facts.headRead = true;
        it->facts.head = facts.head;
    } else {
        it->facts.rawRead = true;
        it->facts.raw = facts.raw;
    }
    while (order_.size() > maxEntries_) entries_.remove(order_.takeFirst());
}

std::optional<PreviewOrientation::SourceFacts> SourceFactsCache::head(const QString& path) {
    const auto id = FileIdentity::of(path);
    if (!id) return std::nullopt;
    return obtain(path, *id, Part::head, [&]() -> std::optional<Known> {
               QFile file(path);
               if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
               const QByteArray bytes = file.read(PreviewOrientation::headBytes);
               return Known{true, PreviewOrientation::factsFromHead(bytes), false, std::nullopt};
           })
        .head;
}

std::optional<PreviewOrientation::SourceFacts> SourceFactsCache::head(const QString& path, const FileIdentity& id,
                                                                      const QByteArray& bytes) {
    return obtain(path, id, Part::head, [&]() -> std::optional<Known> {
               return Known{true, PreviewOrientation::factsFromHead(bytes), false, std::nullopt};
           })
        .head;
}

std::optional<SourceFactsCache::RawFacts> SourceFactsCache::raw(const QString& path) {
    const auto id = FileIdentity::of(path);
    if (!id) return std::nullopt;
    return obtain(path, *id, Part::raw, [&]() -> std::optional<Known> {
               const auto decoder = LibRawDecoder::open(path);
               if (!decoder) return std::nullopt;
               return Known{false, std::nullopt, true,
                            RawFacts{decoder->storedSize(), decoder->exifOrientation()}};
           })
        .raw;
}

void SourceFactsCache::noteRaw(const QString& path, const FileIdentity& id, const RawFacts& facts) {
    obtain(path, id, Part::raw, [&]() -> std::optional<Known> { return Known{false, std::nullopt, true, facts}; });
}

std::optional<SourceFactsCache::Known> SourceFactsCache::knownForTesting(const QString& path) const {
    const auto id = FileIdentity::of(path);
    if (!id) return std::nullopt;
    std::lock_guard l(lock_);
    const auto it = entries_.constFind(path);
    if (it == entries_.constEnd() || !(it->id == *id)) return std::nullopt;
    return it->facts;
}

int SourceFactsCache::countForTesting() const {
    std::lock_guard l(lock_);
    return int(entries_.size());
}

void SourceFactsCache::removeAllForTesting() {
    std::lock_guard l(lock_);
    entries_.clear();
    order_.clear();
}
