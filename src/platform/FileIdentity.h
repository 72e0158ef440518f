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
};
