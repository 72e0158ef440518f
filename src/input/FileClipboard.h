#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

class PhotoStore;
class QMimeData;

// Copy and cut of files through the system clipboard, in the forms Linux file managers read
// (a URI list plus the copy/cut headers of the common desktops) and with a private cut marker.
// A paste may move only the exact files this process cut; anything else is copied. Main thread.
namespace FileClipboard {

inline constexpr const char* cutMarkerType = "app.korvanel.cut";

struct Collected {
    QStringList paths;   // folder rows as themselves; a photo's file, then a distinct RAW partner
    QSet<QUuid> ids;     // the collected entries, folder rows included
};
// The entries of `ids` in the whole list (hidden ones too), in list order; never the parent row.
Collected collect(const PhotoStore& store, const QSet<QUuid>& ids);

// Clipboard contents for `paths`; with `cut` the cut headers and the marker are added.
QMimeData* makeMimeData(const QStringList& paths, bool cut);

// Both do nothing when the entries hold no file.
void copy(PhotoStore& store, const QSet<QUuid>& ids);
void cut(PhotoStore& store, const QSet<QUuid>& ids);
void copySelection(PhotoStore& store);
void cutSelection(PhotoStore& store);
// One file or folder marked as cut (folder tree); the store is not touched.
void cutPath(const QString& path);

// Local paths on the clipboard, in order (empty when it holds none).
QStringList clipboardPaths();
QStringList pathsOf(const QMimeData* data);
bool hasFiles();
// True when the clipboard holds files under the cut marker: a paste moves them.
bool holdsCut();

} // namespace FileClipboard
