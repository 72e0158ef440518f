#include "store/PhotoStore.h"
#include "store/SortKeys.h"
#include "store/TextCompare.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <vector>

// ---- key cache ------------------------------------------------------------------------------------

SortKeyCache::SortKeyCache() : collator_(TextCompare::fileManagerCollator()) {}

QCollatorSortKey SortKeyCache::nameKey(const QString& displayPath) {
    auto it = names_.constFind(displayPath);
    if (it != names_.constEnd()) return it.value();
    return names_.insert(displayPath, collator_.sortKey(TextCompare::baseName(displayPath))).value();
}

QString SortKeyCache::searchName(const QString& displayPath) {
    auto it = searchNames_.constFind(displayPath);
    if (it != searchNames_.constEnd()) return it.value();
    return searchNames_.insert(displayPath, TextCompare::nfc(TextCompare::baseName(displayPath).toLower()))
        .value();
}

QByteArray SortKeyCache::plainKey(const QString& text) {
    auto it = plainKeys_.constFind(text);
    if (it != plainKeys_.constEnd()) return it.value();
    return plainKeys_.insert(text, TextCompare::plainKey(text)).value();
}

QByteArray SortKeyCache::extensionKey(const QString& path) {
    const QString ext = TextCompare::extension(path);
    auto it = extensionKeys_.constFind(ext);
    if (it != extensionKeys_.constEnd()) return it.value();
    return extensionKeys_.insert(ext, TextCompare::plainKey(ext.toLower())).value();
}

qint64 SortKeyCache::dateKey(const QDateTime& date) {
    if (date.timeSpec() != Qt::LocalTime || !date.isValid()) return date.toMSecsSinceEpoch();
    constexpr qint64 kHour = 3600000;
    const qint64 wall = (date.date().toJulianDay() - 2440588) * 86400000LL + date.time().msecsSinceStartOfDay();
    const qint64 hour = wall >= 0 ? wall / kHour : -((-wall + kHour - 1) / kHour);
    if (const auto it = localHourOffsets_.constFind(hour); it != localHourOffsets_.constEnd()) return wall + *it;
    if (irregularHours_.contains(hour)) return date.toMSecsSinceEpoch();
    // With one offset from the hour before to the hour after, no zone change (and no repeated or
    // skipped wall time) touches this hour.
    const auto offsetAt = [](qint64 wallMSecs) {
        const QDateTime utcWall = QDateTime::fromMSecsSinceEpoch(wallMSecs, Qt::UTC);
        const QDateTime local(utcWall.date(), utcWall.time(), Qt::LocalTime);
        return local.toMSecsSinceEpoch() - wallMSecs;
    };
    const qint64 first = offsetAt(hour * kHour - kHour);
    const qint64 last = offsetAt(hour * kHour + 2 * kHour - 1);
    if (first != last) {
        irregularHours_.insert(hour, true);
        return date.toMSecsSinceEpoch();
    }
    localHourOffsets_.insert(hour, first);
    return wall + first;
}

void SortKeyCache::trim(qsizetype liveEntries) {
    const qsizetype limit = std::max<qsizetype>(4 * liveEntries, 20000);
    if (names_.size() > limit) names_.clear();
    if (searchNames_.size() > limit) searchNames_.clear();
    if (plainKeys_.size() > limit) plainKeys_.clear();
    if (extensionKeys_.size() > limit) extensionKeys_.clear();
    if (localHourOffsets_.size() > limit) localHourOffsets_.clear();
    if (irregularHours_.size() > limit) irregularHours_.clear();
}

// ---- orders -----------------------------------------------------------------------------------------

namespace {

// One stable sort of positions under precomputed keys: entries the test does not separate keep
// their input order, in ascending and descending modes alike.
template <typename Key, typename Before>
void sortByKey(std::vector<int>& order, std::vector<Key> keys, Before before) {
    std::vector<std::pair<Key, int>> decorated;
    decorated.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) decorated.emplace_back(std::move(keys[i]), order[i]);
    std::stable_sort(decorated.begin(), decorated.end(),
                     [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (size_t i = 0; i < order.size(); ++i) order[i] = decorated[i].second;
}

template <typename Key, typename Make, typename Before>
void sortWith(std::vector<int>& order, const QList<PhotoItem>& items, Make make, Before before) {
    std::vector<Key> keys;
    keys.reserve(order.size());
    for (int i : order) keys.push_back(make(items.at(i)));
    sortByKey(order, std::move(keys), before);
}

}  // namespace

void sortPositions(std::vector<int>& order, const QList<PhotoItem>& items, SortMode mode,
                   const QHash<QUuid, int>& customOrderMap, SortKeyCache& keys) {
    if (order.size() < 2) return;
    switch (mode) {
    case SortMode::dateAsc:
    case SortMode::dateDesc: {
        const bool asc = mode == SortMode::dateAsc;
        sortWith<qint64>(
            order, items, [&keys](const PhotoItem& p) { return keys.dateKey(p.fileModDate); },
            [asc](qint64 a, qint64 b) { return asc ? a < b : a > b; });
        break;
    }
    case SortMode::nameAsc:
    case SortMode::nameDesc: {
        const bool asc = mode == SortMode::nameAsc;
        sortWith<QCollatorSortKey>(
            order, items, [&keys](const PhotoItem& p) { return keys.nameKey(p.displayURL()); },
            [asc](const QCollatorSortKey& a, const QCollatorSortKey& b) {
                const int c = a.compare(b);
                return asc ? c < 0 : c > 0;
            });
        break;
    }
    case SortMode::ratingDesc:
    case SortMode::ratingAsc: {
        const bool desc = mode == SortMode::ratingDesc;
        sortWith<int>(
            order, items, [](const PhotoItem& p) { return p.rating; },
            [desc](int a, int b) { return desc ? a > b : a < b; });
        break;
    }
    case SortMode::spacePickFirst:
        sortWith<bool>(
            order, items, [](const PhotoItem& p) { return p.isSpacePicked; },
            [](bool a, bool b) { return a && !b; });
        break;
    case SortMode::sizeDesc:
    case SortMode::sizeAsc: {
        const bool desc = mode == SortMode::sizeDesc;
        sortWith<qint64>(
            order, items, [](const PhotoItem& p) { return p.jpgFileSize + p.rawFileSize; },
            [desc](qint64 a, qint64 b) { return desc ? a > b : a < b; });
        break;
    }
    case SortMode::extensionSort:
        sortWith<QByteArray>(
            order, items, [&keys](const PhotoItem& p) { return keys.extensionKey(p.jpgURL); },
            [](const QByteArray& a, const QByteArray& b) { return a < b; });
        break;
    case SortMode::cameraSort: {
        static const QString kNoModel = QStringLiteral("zzz");
        sortWith<QByteArray>(
            order, items,
            [&keys](const PhotoItem& p) {
                if (p.exifData && p.exifData->cameraModel) return keys.plainKey(*p.exifData->cameraModel);
                return keys.plainKey(kNoModel);
            },
            [](const QByteArray& a, const QByteArray& b) { return a < b; });
        break;
    }
    case SortMode::customOrder:
        if (customOrderMap.isEmpty()) break;
        sortWith<qint64>(
            order, items,
            [&customOrderMap](const PhotoItem& p) {
                const auto it = customOrderMap.constFind(p.id);
                return it == customOrderMap.constEnd() ? std::numeric_limits<qint64>::max() : qint64(*it);
            },
            [](qint64 a, qint64 b) { return a < b; });
        break;
    }
}

QList<PhotoItem> PhotoStore::sortPhotos(const QList<PhotoItem>& items) {
    std::vector<int> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    sortPositions(order, items, sortMode, customOrderMap, *sortKeys_);
    QList<PhotoItem> result;
    result.reserve(items.size());
    for (int i : order) result.append(items.at(i));
    return result;
}

// ---- file numbers -------------------------------------------------------------------------------

namespace {

// CJK ideographs that carry a numeric value although they are letters.
bool isCjkNumeral(char32_t c) {
    static const char32_t kNumerals[] = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03,
                                         0x516B, 0x4E5D, 0x5341, 0x767E, 0x5343, 0x4E07, 0x842C, 0x5104,
                                         0x5146, 0x96F6, 0x58F1, 0x5F10, 0x53C2, 0x62FE, 0x5EFF, 0x5345,
                                         0x4EBF, 0x5169, 0x8086, 0x4F0D, 0x9678, 0x67D2, 0x634C, 0x7396,
                                         0x4EDF, 0x8CB3, 0x53C1, 0x58F9, 0x8D30, 0x8CAE, 0x9621, 0x96F6};
    return std::find(std::begin(kNumerals), std::end(kNumerals), c) != std::end(kNumerals);
}

bool isNumberScalar(char32_t c) {
    return QChar::isNumber(c) || isCjkNumeral(c);
}

// Marks and joiners belong to the character before them.
bool isClusterExtender(char32_t c) {
    if (QChar::isMark(c)) return true;
    return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

struct Cluster {
    char32_t base = 0;
    bool plain = true;  // one scalar, nothing attached
};

// The characters of `text` from last to first (base scalar of each).
std::vector<Cluster> clustersReversed(const QString& text) {
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalars.push_back(QChar::surrogateToUcs4(ch, text.at(i + 1)));
            ++i;
        } else {
            scalars.push_back(ch.unicode());
        }
    }
    std::vector<Cluster> out;
    bool attached = false;
    for (auto it = scalars.rbegin(); it != scalars.rend(); ++it) {
        if (isClusterExtender(*it) && std::next(it) != scalars.rend()) {
            attached = true;
            continue;
        }
        out.push_back({*it, !attached});
        attached = false;
    }
    return out;
}

}  // namespace

std::optional<qint64> PhotoStore::extractFileNumber(const QString& path) {
    const QString base = TextCompare::baseName(path);
    const std::vector<Cluster> clusters = clustersReversed(base);
    size_t i = 0;
    while (i < clusters.size() && !isNumberScalar(clusters[i].base)) ++i;
    if (i == clusters.size()) return std::nullopt;
    size_t end = i;
    while (end < clusters.size() && isNumberScalar(clusters[end].base)) ++end;

    qint64 value = 0;
    for (size_t k = end; k-- > i;) {
        const Cluster& c = clusters[k];
        if (!c.plain || c.base < U'0' || c.base > U'9') return std::nullopt;
        const int digit = int(c.base - U'0');
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// ---- manual reorder -----------------------------------------------------------------------------

void PhotoStore::movePhoto(const QUuid& id, const QUuid& targetID) {
    if (id == targetID) return;
    const QList<PhotoItem>& visible = filteredPhotos();
    ensureFilteredIndex();
    const auto from = _filteredIndex.constFind(id);
    const auto to = _filteredIndex.constFind(targetID);
    if (from == _filteredIndex.constEnd() || to == _filteredIndex.constEnd()) return;
    if (customOrderMap.isEmpty())
        for (int i = 0; i < visible.size(); ++i) customOrderMap.insert(visible.at(i).id, i);

    const int source = customOrderMap.value(id, from.value());
    const int target = customOrderMap.value(targetID, to.value());
    for (auto it = customOrderMap.begin(); it != customOrderMap.end(); ++it) {
        if (source < target) {
            if (it.value() > source && it.value() <= target) --it.value();
        } else if (it.value() >= target && it.value() < source) {
            ++it.value();
        }
    }
    customOrderMap.insert(id, target);
    if (sortMode != SortMode::customOrder) sortMode = SortMode::customOrder;
    invalidateFilterCache();
}

void PhotoStore::movePhotos(const QSet<QUuid>& ids, const QUuid& targetID, bool insertBefore) {
    if (ids.isEmpty()) return;
    if (ids.size() == 1) {
        movePhoto(*ids.constBegin(), targetID);
        return;
    }
    if (ids.contains(targetID)) return;
    const QList<PhotoItem> visible = filteredPhotos();
    QList<QUuid> rest;
    QList<QUuid> moved;
    bool targetListed = false;
    for (const PhotoItem& item : visible) {
        if (ids.contains(item.id))
            moved.append(item.id);
        else
            rest.append(item.id);
        targetListed = targetListed || item.id == targetID;
    }
    if (!targetListed) return;
    const qsizetype at = rest.indexOf(targetID) + (insertBefore ? 0 : 1);
    for (qsizetype k = 0; k < moved.size(); ++k) rest.insert(at + k, moved.at(k));
    customOrderMap.clear();
    for (int i = 0; i < rest.size(); ++i) customOrderMap.insert(rest.at(i), i);
    if (sortMode != SortMode::customOrder) sortMode = SortMode::customOrder;
    invalidateFilterCache();
}
