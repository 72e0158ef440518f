#pragma once

#include "store/StoreTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Announces photo files that changed place (moved, renamed, sent to the Trash or brought back) or
// were copied or removed for good, so that what other areas keep by file path (develop records)
// can follow: a moved file's goes with it, a copy gets the original's, a removed file's goes.
// Posted on the main thread after the files moved; userInfo {"moves": [[source, destination],
// ...], "copies": [[source, copy], ...], "removed": [path, ...]}.
namespace FileMoveNotice {

inline constexpr const char* name = "korvanelFilesMoved";

QVariantMap userInfo(const QList<FileMove>& moves, const QList<FileMove>& copies = {}, const QStringList& removed = {});
QList<FileMove> moves(const QVariantMap& userInfo);
QList<FileMove> copies(const QVariantMap& userInfo);
QStringList removed(const QVariantMap& userInfo);
// Posts when anything changed.
void post(const QList<FileMove>& moves, const QList<FileMove>& copies = {}, const QStringList& removed = {});

}  // namespace FileMoveNotice
