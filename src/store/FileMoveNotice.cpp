#include "store/FileMoveNotice.h"

#include "platform/NotificationCenter.h"

namespace FileMoveNotice {

QVariantMap userInfo(const QList<FileMove>& moves) {
    QVariantList list;
    for (const FileMove& m : moves) list.append(QVariant(QVariantList{m.sourceURL, m.destURL}));
    return {{QStringLiteral("moves"), list}};
}

QList<FileMove> moves(const QVariantMap& info) {
    QList<FileMove> out;
    for (const QVariant& v : info.value(QStringLiteral("moves")).toList()) {
        const QVariantList pair = v.toList();
        if (pair.size() == 2) out.append(FileMove{pair[0].toString(), pair[1].toString()});
    }
    return out;
}

void post(const QList<FileMove>& moves) {
    if (moves.isEmpty()) return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), {}, userInfo(moves));
}

}  // namespace FileMoveNotice
