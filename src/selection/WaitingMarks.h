#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class MarksJournal;
class UserDefaults;

// Marks that wait in the application for a folder it could not write (a locked or full card, a
// read-only share) belong to that folder's photos, not to the path it had: a card mounted again
// at another place (a desktop names a second card of the same label "EOS_DIGITAL1") or a folder
// renamed after a crash gets them, and another card mounted where it was gets none.
//
// A photo is told by its file name, size and modification time (MarksJournal::identityOf): a
// different card with the same names has other sizes and times. Any thread; the settings are
// read and written under MarksCarry::storesLock().
namespace WaitingMarks {

// Folder -> file name -> identity of each marked photo, for folders whose marks wait in the
// settings (and the journal) because the folder's own files could not be written.
inline constexpr const char* photosKey = "folderWaitingPhotos";

// Every per-folder key of the settings' record of a folder's marks (the marks, when each was made,
// what its sidecars held, this note): what goes with the folder wherever its photos go.
QStringList recordKeys();

// The marks of `folder` wait in the application: `photos` (file name -> identity) are its marked
// photos. Empty: nothing of it waits.
void note(UserDefaults& defaults, const QString& folder, const QHash<QString, QString>& photos);

// Before the marks of `folder` are read (`photos`: file name -> identity of every photo it holds
// now): marks that wait for these photos under another path that no longer holds them move here,
// in the settings and the journal (a path that still holds them keeps its marks, and `folder`, a
// copy made with the files' times, gets them too); marks that wait under this path for photos it
// no longer holds (another card mounted in its place) are set aside for theirs. Returns true when
// marks came.
bool claim(UserDefaults& defaults, MarksJournal& journal, const QString& folder, const QHash<QString, QString>& photos);

} // namespace WaitingMarks
