#pragma once

#include "matching/NameIndex.h"
#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// Links the photos of the list with files of another folder by exact base name (letter case
// kept): a JPG alone gets the RAW of its name, a RAW alone the JPG of its name. The links live in
// the open list only.
namespace JpgRawLinker {

struct Found {
    QString url;
    qint64 size = 0;
};

// Picture files directly inside the chosen folder, by base name (NFC); hidden ones skipped.
struct FoundFiles {
    QHash<QString, Found> raws;
    QHash<QString, Found> jpgs;
    QStringList bases;  // every base name with a usable file (RAW, JPEG or other image), once
};
FoundFiles scan(const QString& folder, CancelFlag cancel = nullptr);

struct Link {
    QUuid id;
    bool attachesRaw = true;  // false: a JPG joins a RAW-only entry
    Found file;
};

struct Plan {
    QList<Link> links;       // in list order
    QStringList unmatched;   // found base names no entry of the list has, sorted
};
Plan plan(const QList<PhotoItem>& photos, const FoundFiles& found);

// Makes the entry the pair the link describes.
void apply(PhotoItem& photo, const Link& link);

// "매칭 완료: 1개 연결됨 (폴더: <name>, 총 2개 파일)"; the total counts base names (A.JPG and A.CR3
// are one).
QString message(int linked, const QString& folderName, int baseCount);

}  // namespace JpgRawLinker
