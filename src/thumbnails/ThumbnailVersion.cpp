#include "thumbnails/ThumbnailVersion.h"

#include "thumbnails/ThumbnailLoader.h"

namespace {
int turnOf(const QString& path) { return ((ThumbnailLoader::rotationOverride(path) % 360) + 360) % 360; }
}  // namespace

std::optional<ThumbnailVersion> ThumbnailVersion::of(const QString& path) {
    qint64 changed = 0;
    const auto file = FileIdentity::of(path, &changed);
    if (!file) return std::nullopt;
    return ThumbnailVersion{*file, turnOf(path), changed};
}

ThumbnailVersion ThumbnailVersion::current(const QString& path) {
    return of(path).value_or(ThumbnailVersion{FileIdentity{}, turnOf(path)});
}
