#include "matching/JpgRawLinker.h"

#include "model/FileMatchingService.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace JpgRawLinker {

FoundFiles scan(const QString& folder, CancelFlag cancel) {
    using Kind = FileMatchingService::FileKind;
    FoundFiles out;
    QSet<QString> bases;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (isCancelled(cancel)) break;
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.'))) continue;
        const Kind kind = FileMatchingService::kindOfFile(name);
        if (kind != Kind::jpg && kind != Kind::raw && kind != Kind::image) continue;
        const QString base = TextCompare::nfc(TextCompare::baseName(name));
        if (!bases.contains(base)) {
            bases.insert(base);
            out.bases.append(base);
        }
        const Found f{info.absoluteFilePath(), info.size()};
        if (kind == Kind::raw && !out.raws.contains(base)) out.raws.insert(base, f);
        if (kind == Kind::jpg && !out.jpgs.contains(base)) out.jpgs.insert(base, f);
    }
    return out;
}

Plan plan(const QList<PhotoItem>& photos, const FoundFiles& found) {
    Plan out;
    QSet<QString> listBases;
    for (const PhotoItem& p : photos) {
        const QString base = TextCompare::nfc(TextCompare::baseName(p.jpgURL));
        listBases.insert(base);
        // A folder's name counts as a name of the list, but a folder takes no file.
        if (p.isFolder || p.isParentFolder) continue;
        const bool hasOwnRaw = p.rawURL && *p.rawURL != p.jpgURL;
        if (hasOwnRaw) continue;
        const bool isRawOnly = p.rawURL && *p.rawURL == p.jpgURL;
        if (isRawOnly) {
            if (const auto it = found.jpgs.constFind(base); it != found.jpgs.constEnd())
                out.links.append({p.id, false, *it});
            continue;
        }
        if (!FileMatchingService::isJPGFile(p.jpgURL) && !FileMatchingService::isImageFile(p.jpgURL)) continue;
        if (const auto it = found.raws.constFind(base); it != found.raws.constEnd())
            out.links.append({p.id, true, *it});
    }
    for (const QString& base : found.bases)
        if (!listBases.contains(base)) out.unmatched.append(base);
    std::sort(out.unmatched.begin(), out.unmatched.end());
    return out;
}

void apply(PhotoItem& photo, const Link& link) {
    if (link.attachesRaw) {
        photo.rawURL = link.file.url;
        photo.rawFileSize = link.file.size;
        return;
    }
    // The RAW stays the entry's RAW; the JPG becomes its main file, as a scanned pair has it.
    photo.rawURL = photo.jpgURL;
    photo.rawExifData = photo.exifData;
    photo.exifData = std::nullopt;
    photo.jpgURL = link.file.url;
    photo.jpgFileSize = link.file.size;
}

QString message(int linked, const QString& folderName, int baseCount) {
    return QStringLiteral("매칭 완료: %1개 연결됨 (폴더: %2, 총 %3개 파일)").arg(linked).arg(folderName).arg(baseCount);
}

}  // namespace JpgRawLinker
