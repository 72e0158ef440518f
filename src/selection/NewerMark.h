#pragma once

#include <QtGlobal>

#include <optional>

// Which of two values of one mark (a photo's rating, label or pick) is the newer. Every place that
// sets a stored or replayed mark against another asks here: the journal's lines at the opening of
// their folder, the settings' folder record against the selection file, another copy's selection
// file while the folder is open, and the marks a sidecar another program changed.
//
// A mark is dated by when the photographer changed it (milliseconds since 1970, UTC), as the
// journal, the selection file and the settings keep it. A store that keeps no time for a mark it
// holds otherwise than the store it is set against is dated by its own save time, when it has
// one: the mark was made then at the latest. A store that neither holds a mark nor dates it says
// nothing of it: a photo missing from a file is not a photo cleared in it.
namespace NewerMark {

// The times of a photo's three marks, where known.
struct Times {
    std::optional<qint64> rating;
    std::optional<qint64> label;
    std::optional<qint64> pick;
    friend bool operator==(const Times&, const Times&) = default;
};

// The time one store gives its mark: `recorded` when it keeps one; else, where it `holds` the
// mark (a value, or a mark kept as taken away) and that `differs` from the other store's, its save
// time; else nothing.
std::optional<qint64> timeIn(std::optional<qint64> recorded, bool holds, bool differs, std::optional<qint64> savedAtMs);

// `theirs` replaces `ours` only when it is strictly newer; a mark without a time replaces none, and
// one with a time replaces one without.
bool replaces(std::optional<qint64> theirs, std::optional<qint64> ours);

// The time of a change made now over a mark dated `replaced`: after it, also where that mark was
// made on a computer whose clock runs ahead, so that the change made after it stays the newer.
qint64 stampOver(std::optional<qint64> replaced, qint64 nowMs);

} // namespace NewerMark
