#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Names of tethered files: what a camera calls a file is outside text, so it is reduced to one
// plain component; the user's prefix and running number replace the base name; nothing in the
// output folder is ever overwritten. Pure functions and plain file moves; any thread.
namespace TetherNaming {

// The last component of a camera-given name with control characters and NUL removed and leading
// dots dropped; "unknown" when nothing is left. Never contains "/" and is never "." or "..".
QString safeCameraName(const QString& cameraName);

// With an empty prefix the (reduced) camera name; otherwise prefix + the number with at least
// four digits + "." + the camera name's extension as written (no dot when it has none).
QString buildFilename(const QString& originalName, const QString& prefix, qint64 sequenceNumber);

// Name without its last extension ("IMG_0001.CR3" -> "IMG_0001", "IMG_0001" -> "IMG_0001").
QString baseOf(const QString& name);
// Extension after the last dot, as written; empty when there is none.
QString extensionOf(const QString& name);
QString withExtension(const QString& base, const QString& ext);

// One downloaded file waiting in the output folder under a temporary name.
struct Downloaded {
    QString tempPath;    // hidden temporary file in the output folder
    QString cameraName;  // reduced camera name
};

struct Placed {
    QString path;                // the frame's final file
    QList<QString> sidecars;     // the final files of its sidecars
    bool usedPrefix = false;     // the running number was used (and must advance)
};

// Gives the frame and the sidecars that came with it their final names in `folder`: the base of
// buildFilename() for the frame (its camera base when the prefix is empty), made free for every
// extension involved with "_2", "_3"... Each file lands by a rename that never replaces; when the
// prefixed name cannot be used the camera base is tried. Returns nothing when the frame could not
// be placed (its temporary file is then removed, with those of its sidecars).
std::optional<Placed> place(const QString& folder, const Downloaded& frame, const QList<Downloaded>& sidecars,
                            const QString& prefix, qint64 sequenceNumber, QString* error = nullptr);

}  // namespace TetherNaming
