#pragma once

#include <QHash>
#include <QString>

// The history of removals of a cache whose pictures are made on other threads: a producer takes a
// mark before it reads a photo, and a picture whose name was removed after that mark is refused, so
// a picture of a file as it was never lands after the file was deleted, replaced or turned. Past a
// few thousand names the list starts over from a floor below which every mark counts as stale.
// Not locked: the owning cache's lock guards it.
class RemovalMarks {
public:
    using Mark = quint64;

    Mark current() const { return removals_; }

    void note(const QString& name) {
        if (removedAt_.size() >= kKept) {
            removedAt_.clear();
            floor_ = removals_ + 1;
        }
        removedAt_.insert(name, ++removals_);
    }

    // As if every name were removed now.
    void noteAll() {
        removedAt_.clear();
        floor_ = ++removals_;
    }

    // Whether a picture of `name` begun at `madeAfter` is refused: the name was removed since, or
    // the mark is older than what the list still remembers.
    bool refuses(const QString& name, Mark madeAfter) const {
        return madeAfter < floor_ || removedAt_.value(name, 0) > madeAfter;
    }

private:
    static constexpr int kKept = 4096;
    Mark removals_ = 0;
    Mark floor_ = 0;
    QHash<QString, Mark> removedAt_;
};
