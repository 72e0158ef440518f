#pragma once

#include "store/StoreTypes.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Announces photo files that changed place (moved, renamed, sent to the Trash or brought back),
// so that what other areas keep by file path (develop records) can follow. Posted on the main
// thread after the files moved; userInfo {"moves": [[source, destination], ...]}.
namespace FileMoveNotice {

inline constexpr const char* name = "korvanelFilesMoved";

QVariantMap userInfo(const QList<FileMove>& moves);
QList<FileMove> moves(const QVariantMap& userInfo);
// Posts when `moves` is not empty.
void post(const QList<FileMove>& moves);

}  // namespace FileMoveNotice
