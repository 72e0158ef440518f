#include "app/DropHandling.h"

#include <QDir>
#include <QFileInfo>

namespace DropHandling {

QStringList droppedFolders(const QList<QUrl>& urls) {
    QStringList folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            folders.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    return folders;
}

} // namespace DropHandling
