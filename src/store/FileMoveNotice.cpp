#include "store/FileMoveNotice.h"

#include "platform/NotificationCenter.h"

namespace FileMoveNotice {

namespace {

QVariantList listOf(const QList<FileMove>& moves) {
    QVariantList list;
    for (const FileMove& m : moves) list.append(QVariant(QVariantList{m.sourceURL, m.destURL}));
    return list;
}

QList<FileMove> movesOf(const QVariant& value) {
    QList<FileMove> out;
    for (const QVariant& v : value.toList()) {
        const QVariantList pair = v.toList();
        if (pair.size() == 2) out.append(FileMove{pair[0].toString(), pair[1].toString()});
    }
    return out;
}

}  // namespace

QVariantMap userInfo(const QList<FileMove>& moves, const QList<FileMove>& copies, const QStringList& removed) {
    QVariantMap info{{QStringLiteral("moves"), listOf(moves)}};
    if (!copies.isEmpty()) info.insert(QStringLiteral("copies"), listOf(copies));
    if (!removed.isEmpty()) info.insert(QStringLiteral("removed"), removed);
    return info;
}

QList<FileMove> moves(const QVariantMap& info) { return movesOf(info.value(QStringLiteral("moves"))); }

QList<FileMove> copies(const QVariantMap& info) { return movesOf(info.value(QStringLiteral("copies"))); }

QStringList removed(const QVariantMap& info) { return info.value(QStringLiteral("removed")).toStringList(); }

void post(const QList<FileMove>& moves, const QList<FileMove>& copies, const QStringList& removed) {
    if (moves.isEmpty() && copies.isEmpty() && removed.isEmpty()) return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), {}, userInfo(moves, copies, removed));
}

}  // namespace FileMoveNotice
