#pragma once

#include "model/PhotoItem.h"

#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// The copies a client-selection run makes of its photos, and the ZIP of larger copies that it
// can add to the session folder. Thread-safe; used on the run's threads.
namespace OriginalArchive {

// The photo at most `longSide` pixels on its longer side (never enlarged), upright, in sRGB.
// With `preferEmbedded` the largest embedded JPEG is used when the file has one (RAW files), else
// the preview decoder. Null when nothing decodes.
QImage decodeCopy(const QString& path, int longSide, bool preferEmbedded);

struct Input {
    QList<PhotoItem> photos;
    QString filePrefix;
    QString sessionName;
    int resolution = 2000;
    QString tempDir;  // the run's private temporary folder
};

// Writes a copy of every photo (JPEG quality 90, the upload copies' names) into
// "<tempDir>/originals", stops making copies once `cancelled` is set, and zips what was made into
// "<tempDir>/<session>_원본.zip" (copies at the top level, stored uncompressed). The archive's
// path, or nothing when no archive could be written. The copies folder is removed either way.
std::optional<QString> build(const Input& input, const std::atomic<bool>& cancelled);

// Writes `files` (full paths) into a new ZIP at `zipPath` under their file names. False (and no
// file left) on any failure.
bool writeZip(const QStringList& files, const QString& zipPath);

}  // namespace OriginalArchive
