#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// Items dropped on the main window: folders are opened, files are ignored.
namespace DropHandling {

// Local paths of the dropped URLs that are directories on disk, in drop order.
QStringList droppedFolders(const QList<QUrl>& urls);

} // namespace DropHandling
