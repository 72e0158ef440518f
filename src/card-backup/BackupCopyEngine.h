#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Copies one card file into the backup and proves the copy. Nothing already in the destination is
// ever replaced or removed: a same-named file with the same contents counts as already backed up,
// one with other contents keeps its name and the copy goes to "<base>_<n>.<ext>". Each copy is
// written to a hidden temporary file beside its destination (clone, in-kernel copy or a chunked
// read/write loop, with the source's mode and times), flushed to disk, compared with the source
// by a 128-bit content hash, and only then given its name, without replacing anything.
// One engine per copy thread; not thread-safe. Engines on several threads may write into one
// folder: a name taken meanwhile makes the copy take the next free one.
class BackupCopyEngine {
public:
    struct Hooks {
        // Runs once a copy lies complete in its temporary file, before it is verified (tests).
        std::function<void(const QString& source, const QString& tempPath, int attempt)> beforeVerify;
    };

    enum class Outcome { copied, alreadyThere, failed };
    struct FileResult {
        Outcome outcome = Outcome::failed;
        QString destination;  // the copy, or the identical file found there
        QString reason;       // why it failed
        qint64 size = 0;
    };

    static constexpr int kAttempts = 3;

    explicit BackupCopyEngine(Hooks hooks = {});
    ~BackupCopyEngine();
    BackupCopyEngine(const BackupCopyEngine&) = delete;
    BackupCopyEngine& operator=(const BackupCopyEngine&) = delete;

    // Backs `source` up at `target` (or beside it under a free name).
    FileResult backupFile(const QString& source, const QString& target);
    // Flushes the names given in the folders written so far.
    void syncFolders();

    // Where a file below `<volume>/DCIM/` goes: the same relative path below `destination`;
    // nothing for a file outside that folder.
    static std::optional<QString> destinationFor(const QString& source, const QString& volume, const QString& destination);
    // The size of a regular file (links are not followed); 0 when it cannot be read or is no
    // regular file.
    static qint64 fileSize(const QString& path);
    // "<base>_<n>.<ext>" in the same folder.
    static QString numberedName(const QString& path, int n);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
