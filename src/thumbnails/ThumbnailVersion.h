#pragma once

#include "platform/FileIdentity.h"

#include <QString>

#include <optional>

// What decides a thumbnail's picture: the photo file as it was when the thumbnail was made (its
// identity: rewritten, replaced or resized, it is another file) and the quarter turns the user gave
// it. A thumbnail of another version does not show the photo as it is now.
struct ThumbnailVersion {
    FileIdentity file;
    int turn = 0;  // clockwise degrees of the user's rotation of the file: 0, 90, 180 or 270
    // The file's status change time when it was looked at. Another program's edit in place that
    // keeps the size and puts the time back moves it; so does a rename, a chmod or a new link,
    // which change nothing of the picture. It names no thumbnail (cache keys leave it out): one
    // whose change time moved is checked against the file's bytes instead.
    qint64 changedNs = 0;
    bool operator==(const ThumbnailVersion&) const = default;

    // The version of the photo at `path` now; nothing when the path names no regular file that can
    // be looked at. Reads the file's attributes and the rotation overrides.
    static std::optional<ThumbnailVersion> of(const QString& path);
    // of(path), or for a file that cannot be looked at now (an unmounted card) no identity and the
    // user's turn.
    static ThumbnailVersion current(const QString& path);
};
