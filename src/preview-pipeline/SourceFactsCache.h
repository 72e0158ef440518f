#pragma once

#include "platform/FileIdentity.h"
#include "preview-pipeline/PreviewOrientation.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>

// What a photo's header says about its size and orientation, read once per file identity and
// shared by the preview (the photo's own size) and the decoders (the orientation to apply): the
// first to read the head leaves the facts here for the others. Any thread; two threads asking for
// the same unknown file wait for one read. A file that changed is read afresh.
class SourceFactsCache {
public:
    // LibRaw's view of a RAW file: the developed size before the flip, and the flip as an EXIF
    // orientation.
    struct RawFacts {
        QSize storedSize;
        int orientation = 1;
    };
    // What memory holds for one file.
    struct Known {
        bool headRead = false;
        std::optional<PreviewOrientation::SourceFacts> head;
        bool rawRead = false;
        std::optional<RawFacts> raw;
    };

    static SourceFactsCache& shared();
    explicit SourceFactsCache(int maxEntries = defaultMaxEntries);

    // The facts of the file's head (PreviewOrientation::factsFromHead), read now unless known.
    std::optional<PreviewOrientation::SourceFacts> head(const QString& path);
    // The same for a caller that has read the head itself (`bytes`, from the file of identity `id`):
    // parsed from those bytes unless known, and kept for the others.
    std::optional<PreviewOrientation::SourceFacts> head(const QString& path, const FileIdentity& id,
                                                        const QByteArray& bytes);
    // What LibRaw says of a RAW file, opened now unless known; nothing when LibRaw cannot open it.
    std::optional<RawFacts> raw(const QString& path);
    // LibRaw's facts from a caller that opened the file (identity `id`, taken before the open).
    void noteRaw(const QString& path, const FileIdentity& id, const RawFacts& facts);

    // What memory holds for the file as it is now, without reading it. This and the two below
    // are for tests and benchmarks only.
    std::optional<Known> knownForTesting(const QString& path) const;
    int countForTesting() const;
    void removeAllForTesting();

    static constexpr int defaultMaxEntries = 20000;

private:
    struct Entry {
        FileIdentity id;
        Known facts;
    };
    enum class Part { head, raw };
    // Runs `read` for `part` of `path` unless memory has it for `id` or another thread is reading it.
    template <typename Read>
    Known obtain(const QString& path, const FileIdentity& id, Part part, Read read);
    void store(const QString& path, const FileIdentity& id, Part part, const Known& facts);

    mutable std::mutex lock_;
    std::condition_variable readDone_;
    QHash<QString, Entry> entries_;
    QStringList order_;  // oldest first
    QSet<QString> readingHead_;
    QSet<QString> readingRaw_;
    const int maxEntries_;
};
