#include "input/RawEditorLauncher.h"

#include "input/OpenWith.h"
#include "model/FileMatchingService.h"
#include "model/PhotoItem.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

namespace RawEditorLauncher {

namespace {

const PhotoItem* entry(const PhotoStore& store, const QUuid& id) {
    const auto p = store.photoIndex().constFind(id);
    if (p == store.photoIndex().constEnd() || *p < 0 || *p >= store.photos->size()) return nullptr;
    const PhotoItem& item = store.photos->at(*p);
    return item.id == id ? &item : nullptr;
}

} // namespace

std::optional<QString> rawFileOf(const PhotoItem& item) {
    if (item.isFolder || item.isParentFolder) return std::nullopt;
    if (item.rawURL && !item.rawURL->isEmpty()) return *item.rawURL;
    const QString ext = FileMatchingService::pathExtension(item.jpgURL).toLower();
    if (FileMatchingService::rawExtensions().contains(ext)) return item.jpgURL;
    return std::nullopt;
}

bool hasAnyRAW(const PhotoStore& store, const QSet<QUuid>& ids) {
    for (const QUuid& id : ids)
        if (const PhotoItem* p = entry(store, id); p && rawFileOf(*p)) return true;
    return false;
}

QStringList rawFiles(const PhotoStore& store, const QSet<QUuid>& ids) {
    QStringList files;
    for (const QUuid& id : ids)
        if (const PhotoItem* p = entry(store, id))
            if (const auto raw = rawFileOf(*p)) files << *raw;
    return files;
}

std::optional<QString> editorPath(const UserDefaults& defaults) {
    const auto path = defaults.string(QString::fromLatin1(editorKey));
    if (!path || path->trimmed().isEmpty()) return std::nullopt;
    return path;
}

void setEditorPath(UserDefaults& defaults, const std::optional<QString>& path) {
    if (path && !path->trimmed().isEmpty())
        defaults.setString(QString::fromLatin1(editorKey), *path);
    else
        defaults.removeObject(QString::fromLatin1(editorKey));
}

void openInRawEditor(PhotoStore& store, const QSet<QUuid>& ids) {
    const QStringList files = rawFiles(store, ids);
    if (files.isEmpty()) {
        store.showToastMessage(noRawToast());
        return;
    }
    const auto path = editorPath(store.defaults());
    if (!path) {
        for (const QString& f : files) OpenWith::openWithDefault(f);
        store.showToastMessage(defaultAppToast(int(files.size())));
        return;
    }
    if (const auto error = openInEditor(store.defaults(), files)) {
        LastingMessage::show(store, failedToast(*error));
        return;
    }
    store.showToastMessage(openedToast(int(files.size()), OpenWith::applicationFromPath(*path)->name));
}

std::optional<QString> openInEditor(const UserDefaults& defaults, const QStringList& files) {
    const auto path = editorPath(defaults);
    if (!path) return noEditorText();
    const auto editor = OpenWith::applicationFromPath(*path);
    if (!editor) return QStringLiteral("편집기를 찾을 수 없습니다 (") + *path + QLatin1Char(')');
    return OpenWith::open(*editor, files);
}

QString noEditorText() { return QStringLiteral("외부 편집기가 설정되지 않았습니다"); }

QString noRawToast() { return QStringLiteral("⚠️ 선택에 RAW 파일이 없습니다"); }

QString defaultAppToast(int count) {
    return QStringLiteral("📷 ") + QString::number(count) + QStringLiteral("장 기본 앱으로 열기 (RAW 편집기 미설정)");
}

QString failedToast(const QString& reason) { return QStringLiteral("⚠️ RAW 편집기 열기 실패: ") + reason; }

QString openedToast(int count, const QString& editorName) {
    return QStringLiteral("📷 ") + QString::number(count) + QStringLiteral("장 → ") + editorName;
}

} // namespace RawEditorLauncher
