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
    bool operator==(const ThumbnailVersion&) const = default;

    // The version of the photo at `path` now; nothing when the path names no regular file that can
    // be looked at. Reads the file's attributes and the rotation overrides.
    static std::optional<ThumbnailVersion> of(const QString& path);
    // of(path), or for a file that cannot be looked at now (an unmounted card) no identity and the
    // user's turn.
    static ThumbnailVersion current(const QString& path);
};
