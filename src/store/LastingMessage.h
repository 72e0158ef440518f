#pragma once

#include <QString>
#include <QStringList>

class PhotoStore;

// The window's message banner (the store's toast) holding a message until the person closes it:
// a failure and its reason, which must not go before it is read. A short toast shown meanwhile
// passes over it, and the kept message comes back when that toast goes. Main thread.
namespace LastingMessage {

void show(PhotoStore& store, const QString& message);
// A message about files of `folder` (a failure naming photos there): it is read as being about
// the folder on screen, so it goes once another folder opens. Made while another folder is open
// (a run that ended after the photographer moved on), it names its folder first.
void showAbout(PhotoStore& store, const QString& folder, const QString& message);
// The folder of the files a message names: that of the first.
QString folderOf(const QStringList& files);
// Closes the kept message (the banner's close mark).
void dismiss(PhotoStore& store);
// Whether the banner now shows a kept message.
bool isShown(PhotoStore& store);

}  // namespace LastingMessage
