#include "app/DropHandling.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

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

QStringList droppedFolders(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return {};
    return droppedFolders(mime->urls());
}

} // namespace DropHandling
