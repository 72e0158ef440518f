#pragma once

#include "platform/FileIdentity.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// Files that no decoder could read, with the reason, so that the grid, the sweeper, the prewarm
// and the preview do not decode them again and again. An entry holds while the path names the
// file that failed (same size, modification time and inode); a changed or replaced file is tried
// again.
// Thread-safe.
class BrokenFiles {
public:
    // Posted (object: the path) when a file is first recorded as broken, on the recording thread.
    static constexpr const char* markedNotification = "Korvanel.FileMarkedBroken";

    static BrokenFiles& shared();

    // Records a failed decode of `path` with diagnose()'s reason and logs it once. `readAs` is the
    // file the decode read, taken before it began: a file put in its place meanwhile (deleted and
    // copied anew) is not taken for the one that failed; a file that was not there is not recorded.
    void markBroken(const QString& path, const std::optional<FileIdentity>& readAs);
    // The reason when `path` is recorded and is still the file that failed; a file that changed or
    // vanished since is forgotten (and nothing is returned). Reads the file's attributes.
    std::optional<QString> stillBroken(const QString& path);
    // The recorded reason without looking at the file (painting).
    std::optional<QString> knownReason(const QString& path) const;
    void forget(const QString& path);

    // A file that decoded only in part (its data ends early or breaks off): what could be read is
    // shown, with this notice. Held, like a broken file, while the file stays as it was: `readAs`
    // is the file the decode read (taken when it was opened), so that a whole copy written in its
    // place meanwhile is not taken for it.
    void markDamaged(const QString& path, const std::optional<FileIdentity>& readAs);
    // The notice when `path` is recorded as damaged and is still the file that was; a file that
    // changed or vanished since is forgotten. Reads the file's attributes only when it is recorded.
    std::optional<QString> stillDamaged(const QString& path);
    static QString damageNotice();

    // Why a file cannot be shown, in words for the photographer, from its size and first bytes.
    static QString diagnose(const QString& path);

private:
    struct Entry {
        std::optional<FileIdentity> id;
        QString reason;
    };
    // The reason of `path` in `list` while the path still names the file it was recorded for.
    std::optional<QString> stillRecorded(QHash<QString, Entry>& list, const QString& path);
    mutable std::mutex lock_;
    QHash<QString, Entry> entries_;
    QHash<QString, Entry> damaged_;
};
