#pragma once

#include "matching/MatchText.h"
#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

// The photo index both name matchers build for one call: one entry per distinct key (file base
// name, folded), in list order of the entry's first photo, with the ascending positions of the
// photos that share it. Folder rows and the parent row have no entry.
class NameIndex {
public:
    struct Entry {
        QString key;
        std::vector<uint32_t> codes;
        int length = 0;
        QString numbers;
        QList<int> positions;
    };

    explicit NameIndex(const QList<PhotoItem>& photos);

    bool isEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(const QString& key) const;
    // Entries whose number characters are exactly `numbers`, in list order.
    const QList<int>* byNumbers(const QString& numbers) const;

    // A query text prepared like the keys.
    struct Query {
        QString key;
        std::vector<uint32_t> codes;
        int length = 0;
        QString numbers;
    };
    Query prepare(const QString& foldedKey);

    // First position of the entry not in `used`.
    static std::optional<int> firstFree(const Entry& entry, const QSet<int>& used);

    // The phases shared by the matchers. Each returns a photo position not in `used`.
    std::optional<int> exact(const Query& q, const QSet<int>& used) const;
    // Keys containing the query or contained in it; both at least 3 characters long.
    std::optional<int> containment(const Query& q, const QSet<int>& used) const;
    // Keys with the query's number characters (at least 3 of them), scanning every entry.
    std::optional<int> sameNumbers(const Query& q, const QSet<int>& used) const;
    // The first photo in list order, whatever its key, whose number characters are the query's
    // (at least 3 of them).
    std::optional<int> firstPhotoWithNumbers(const Query& q, const QSet<int>& used) const;
    // The nearest key within `threshold` edits that still has a free photo; ties: list order.
    std::optional<int> nearest(const Query& q, const QSet<int>& used, int threshold) const;

    static constexpr int minimumContainmentLength = 3;
    static constexpr int minimumNumberCount = 3;

private:
    std::vector<Entry> entries_;
    QHash<QString, int> byKey_;
    QHash<QString, QList<int>> byNumbers_;        // entries
    QHash<QString, QList<int>> photosByNumbers_;  // photo positions, ascending
    MatchText::ClusterCoder coder_;
};

// A stop request shared with a running engine; nullptr means "never".
using CancelFlag = const std::atomic<bool>*;
inline bool isCancelled(CancelFlag flag) { return flag && flag->load(std::memory_order_relaxed); }
