#include "input/FileClipboard.h"

#include "store/PhotoStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace FileClipboard {

namespace {

void put(const QStringList& paths, bool cut) {
    QGuiApplication::clipboard()->setMimeData(makeMimeData(paths, cut));
}

} // namespace

Collected collect(const PhotoStore& store, const QSet<QUuid>& selected) {
    Collected c;
    if (selected.isEmpty()) return c;
    for (const PhotoItem& p : store.photos.get()) {
        if (!selected.contains(p.id) || p.isParentFolder) continue;
        c.ids.insert(p.id);
        c.paths << p.jpgURL;
        if (!p.isFolder && p.rawURL && *p.rawURL != p.jpgURL) c.paths << *p.rawURL;
    }
    return c;
}


QMimeData* makeMimeData(const QStringList& paths, bool cut) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome = cut ? "cut" : "copy";
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        gnome += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    if (cut) {
        data->setData(QStringLiteral("application/x-kde-cutselection"), QByteArray("1"));
        data->setData(QString::fromLatin1(cutMarkerType), QByteArray(1, '\x01'));
    }
    return data;
}

void copy(PhotoStore& store, const QSet<QUuid>& ids) {
    const Collected c = collect(store, ids);
    if (c.paths.isEmpty()) return;
    put(c.paths, false);
    store.pendingCutPhotoIDs = QSet<QUuid>();
}

void cut(PhotoStore& store, const QSet<QUuid>& ids) {
    const Collected c = collect(store, ids);
    if (c.paths.isEmpty()) return;
    put(c.paths, true);
    store.pendingCutPhotoIDs = c.ids;
}

void copySelection(PhotoStore& store) { copy(store, store.selectedPhotoIDs.get()); }

void cutSelection(PhotoStore& store) { cut(store, store.selectedPhotoIDs.get()); }

void cutPath(const QString& path) { put({path}, true); }

QStringList pathsOf(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

QStringList clipboardPaths() { return pathsOf(QGuiApplication::clipboard()->mimeData()); }

bool hasFiles() { return !clipboardPaths().isEmpty(); }

bool holdsCut() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(cutMarkerType)) && !pathsOf(data).isEmpty();
}

} // namespace FileClipboard
