#include "matching/NameIndex.h"

NameIndex::NameIndex(const QList<PhotoItem>& photos) {
    for (int i = 0; i < photos.size(); ++i) {
        const PhotoItem& p = photos.at(i);
        if (p.isFolder || p.isParentFolder) continue;
        const QString key = MatchText::fileKey(p.jpgURL);
        auto it = byKey_.constFind(key);
        if (it != byKey_.constEnd()) {
            Entry& e = entries_[size_t(*it)];
            e.positions.append(i);
            if (MatchText::length(e.numbers) >= minimumNumberCount) photosByNumbers_[e.numbers].append(i);
            continue;
        }
        Entry e;
        e.key = key;
        e.codes = coder_.encode(key);
        e.length = int(e.codes.size());
        e.numbers = MatchText::numberChars(key);
        e.positions.append(i);
        const int at = int(entries_.size());
        byKey_.insert(key, at);
        if (MatchText::length(e.numbers) >= minimumNumberCount) {
            byNumbers_[e.numbers].append(at);
            photosByNumbers_[e.numbers].append(i);
        }
        entries_.push_back(std::move(e));
    }
}

const NameIndex::Entry* NameIndex::find(const QString& key) const {
    const auto it = byKey_.constFind(key);
    return it == byKey_.constEnd() ? nullptr : &entries_[size_t(*it)];
}

const QList<int>* NameIndex::byNumbers(const QString& numbers) const {
    const auto it = byNumbers_.constFind(numbers);
    return it == byNumbers_.constEnd() ? nullptr : &*it;
}

NameIndex::Query NameIndex::prepare(const QString& foldedKey) {
    Query q;
    q.key = foldedKey;
    q.codes = coder_.encode(foldedKey);
    q.length = int(q.codes.size());
    q.numbers = MatchText::numberChars(foldedKey);
    return q;
}

std::optional<int> NameIndex::firstFree(const Entry& entry, const QSet<int>& used) {
    for (const int p : entry.positions)
        if (!used.contains(p)) return p;
    return std::nullopt;
}

std::optional<int> NameIndex::exact(const Query& q, const QSet<int>& used) const {
    const Entry* e = find(q.key);
    return e ? firstFree(*e, used) : std::nullopt;
}

std::optional<int> NameIndex::containment(const Query& q, const QSet<int>& used) const {
    if (q.length < minimumContainmentLength) return std::nullopt;
    for (const Entry& e : entries_) {
        if (e.length < minimumContainmentLength) continue;
        if (!e.key.contains(q.key) && !q.key.contains(e.key)) continue;
        if (const auto p = firstFree(e, used)) return p;
    }
    return std::nullopt;
}

std::optional<int> NameIndex::sameNumbers(const Query& q, const QSet<int>& used) const {
    if (MatchText::length(q.numbers) < minimumNumberCount) return std::nullopt;
    const QList<int>* list = byNumbers(q.numbers);
    if (!list) return std::nullopt;
    for (const int at : *list)
        if (const auto p = firstFree(entries_[size_t(at)], used)) return p;
    return std::nullopt;
}

std::optional<int> NameIndex::firstPhotoWithNumbers(const Query& q, const QSet<int>& used) const {
    if (MatchText::length(q.numbers) < minimumNumberCount) return std::nullopt;
    const auto it = photosByNumbers_.constFind(q.numbers);
    if (it == photosByNumbers_.constEnd()) return std::nullopt;
    for (const int p : *it)
        if (!used.contains(p)) return p;
    return std::nullopt;
}

std::optional<int> NameIndex::nearest(const Query& q, const QSet<int>& used, int threshold) const {
    if (threshold < 1) return std::nullopt;
    int best = threshold + 1;
    std::optional<int> bestPosition;
    for (const Entry& e : entries_) {
        const int limit = best - 1;
        if (std::abs(e.length - q.length) > limit) continue;
        const int d = MatchText::boundedDistance(q.codes, e.codes, limit);
        if (d > limit) continue;
        const auto p = firstFree(e, used);
        if (!p) continue;
        best = d;
        bestPosition = p;
        if (d == 0) break;
    }
    return bestPosition;
}
