#pragma once

#include <QByteArray>
#include <QCollator>
#include <QDateTime>
#include <QUuid>
#include <QHash>
#include <QString>

// Keys of the list orders and the name search, kept across recomputations of the list so that a
// new filter or order does not pay for collation and normalisation again. Main thread only.
class SortKeyCache {
public:
    SortKeyCache();

    // Collation key of the base name of `displayPath` (locale-aware, numeric, case-insensitive).
    QCollatorSortKey nameKey(const QString& displayPath);
    // Lower-cased NFC base name of `displayPath`, for the name search.
    QString searchName(const QString& displayPath);
    // Plain-comparison key of a text (NFC, code-point order).
    QByteArray plainKey(const QString& text);
    // Plain-comparison key of the lower-cased extension of `path`.
    QByteArray extensionKey(const QString& path);

    // Milliseconds since the epoch of `date`. Converting local time asks the zone database on
    // every call, so offsets are kept per local hour.
    qint64 dateKey(const QDateTime& date);

    // Forgets everything when the caches grew far beyond what `liveEntries` needs.
    void trim(qsizetype liveEntries);

private:
    QCollator collator_;
    QHash<QString, QCollatorSortKey> names_;
    QHash<QString, QString> searchNames_;
    QHash<QString, QByteArray> plainKeys_;
    QHash<QString, QByteArray> extensionKeys_;
    // Offset (epoch minus wall time) of each local hour whose start and end share one offset.
    QHash<qint64, qint64> localHourOffsets_;
    QHash<qint64, bool> irregularHours_;
};

#include "model/ListSettings.h"
#include "model/PhotoItem.h"

#include <QUuid>

#include <vector>

// Puts the positions `order` (into `items`) in the order of `mode`; one stable sort.
void sortPositions(std::vector<int>& order, const QList<PhotoItem>& items, SortMode mode,
                   const QHash<QUuid, int>& customOrderMap, SortKeyCache& keys);
