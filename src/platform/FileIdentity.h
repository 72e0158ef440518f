#pragma once

#include <QString>

#include <optional>

// Which file a path names at the moment: rewritten, replaced or resized, it is another file.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;

    // Nothing when the path names no regular file that can be looked at.
    static std::optional<FileIdentity> of(const QString& path);
    static std::optional<FileIdentity> ofOpenFile(int fd);
    // The same, with the file's status change time (nanoseconds) from the same look: a write moves
    // it even where size and modification time are put back, and so do a rename, a change of mode
    // and a new link, which leave the file as it was. The identity leaves it out for that reason.
    static std::optional<FileIdentity> of(const QString& path, qint64* changedNs);
    static std::optional<FileIdentity> ofOpenFile(int fd, qint64* changedNs);
};
