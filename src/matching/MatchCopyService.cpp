#include "matching/MatchCopyService.h"

#include "model/FileMatchingService.h"
#include "platform/AtomicFile.h"
#include "platform/SameFile.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace MatchCopyService {

namespace {

struct Listed {
    QString path;
    QString name;
    QString base;  // NFC
};

QList<Listed> list(const QString& folder, FileMatchingService::FileKind kind) {
    QList<Listed> out;
    // Hidden files are copied like any other; folders named like pictures are not pictures.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        if (FileMatchingService::kindOfFile(name) != kind) continue;
        out.append({info.absoluteFilePath(), name, TextCompare::nfc(TextCompare::baseName(name))});
    }
    return out;
}

}  // namespace

bool copyReplacing(const QString& source, const QString& target, QString* reason, CancelFlag cancel) {
    auto fail = [&](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("원본을 열 수 없습니다: ") + in.errorString());
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile())
        return fail(QStringLiteral("같은 이름의 폴더가 있습니다"));
    AtomicFile::Transaction tx(target);
    if (!tx.open()) return fail(tx.result().errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        if (isCancelled(cancel)) {
            tx.cancel();
            return fail(QStringLiteral("취소됨"));
        }
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            tx.cancel();
            return fail(QStringLiteral("원본을 읽을 수 없습니다: ") + in.errorString());
        }
        if (n == 0) break;
        if (!tx.write(buffer.constData(), n)) return fail(tx.result().errorString());
    }
    const AtomicFile::Result r = tx.commit();
    if (!r) return fail(r.errorString());
    return true;
}

RawMatchResult perform(const QString& jpgFolder, const QString& rawFolder, const QString& destination,
                       const Progress& progress, CancelFlag cancel) {
    using Kind = FileMatchingService::FileKind;
    RawMatchResult result;
    result.destFolder = destination;
    const QList<Listed> jpgs = list(jpgFolder, Kind::jpg);
    const QList<Listed> raws = list(rawFolder, Kind::raw);
    result.jpgCount = int(jpgs.size());
    result.rawCount = int(raws.size());

    QHash<QString, QList<int>> rawsByBase;
    for (int i = 0; i < raws.size(); ++i) rawsByBase[raws[i].base].append(i);
    QSet<QString> jpgBases;
    for (const Listed& j : jpgs) jpgBases.insert(j.base);

    const QString jpgTargetDir = QDir(destination).filePath(QStringLiteral("JPG"));
    const QString rawTargetDir = QDir(destination).filePath(QStringLiteral("RAW"));
    QDir().mkpath(jpgTargetDir);
    QDir().mkpath(rawTargetDir);

    // The copies to make, in order: each matched JPG followed by its RAW files (each RAW once).
    QList<QPair<const Listed*, QString>> copies;
    QSet<int> rawQueued;
    for (const Listed& j : jpgs) {
        const auto it = rawsByBase.constFind(j.base);
        if (it == rawsByBase.constEnd()) {
            result.jpgOnlyNames.append(TextCompare::baseName(j.name));
            continue;
        }
        ++result.matchedCount;
        copies.append({&j, jpgTargetDir});
        for (const int r : *it) {
            if (rawQueued.contains(r)) continue;
            rawQueued.insert(r);
            copies.append({&raws[r], rawTargetDir});
        }
    }
    for (const Listed& r : raws)
        if (!jpgBases.contains(r.base)) result.rawOnlyNames.append(TextCompare::baseName(r.name));

    const int total = int(copies.size());
    int done = 0;
    for (const auto& [file, dir] : copies) {
        if (isCancelled(cancel)) {
            result.cancelled = true;
            break;
        }
        const QString target = QDir(dir).filePath(file->name);
        // The destination's sub-folder may be the source folder itself: the file is in place.
        if (!sameFileOnDisk(file->path, target)) {
            QString reason;
            if (!copyReplacing(file->path, target, &reason, cancel)) {
                if (isCancelled(cancel)) {
                    result.cancelled = true;
                    break;
                }
                result.failedNames.append({file->name, reason});
            }
        }
        ++done;
        if (progress) progress(done, total);
    }
    return result;
}

}  // namespace MatchCopyService
