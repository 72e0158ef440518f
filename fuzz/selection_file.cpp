// The folder's selection file as the folder opening reads it: every value read is a mark the
// application can hold, what it read it writes back the same, and a file it wrote that is cut short
// keeps only entries it held, with their values.
#include "FuzzSupport.h"
#include "selection/SelectionBackupFile.h"

namespace {

template <typename Map>
bool holdsOnly(const Map& part, const Map& whole) {
    for (auto it = part.cbegin(); it != part.cend(); ++it)
        if (!whole.contains(it.key()) || whole.value(it.key()) != it.value()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const auto doc = SelectionBackupFile::parse(FuzzSupport::bytes(data, size));
    if (!doc) return 0;
    for (int rating : doc->marks.ratings) FUZZ_CHECK(rating >= 0 && rating <= 5);
    for (int rating : doc->sidecars.ratings) FUZZ_CHECK(rating >= 1 && rating <= 5);

    const QDateTime savedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QByteArray written = SelectionBackupFile::encode(QStringLiteral("/photos/shoot"), doc->marks, savedAt, doc->sidecars);
    const auto back = SelectionBackupFile::parse(written);
    FUZZ_CHECK(back && back->complete);
    FUZZ_CHECK(back->marks == doc->marks && back->sidecars == doc->sidecars);
    FUZZ_CHECK(back->folder == QStringLiteral("/photos/shoot") && back->savedAt == savedAt);

    // A write a crash cut short.
    const qsizetype cut = qsizetype(size % size_t(written.size()));
    if (const auto part = SelectionBackupFile::parse(written.left(cut))) {
        FUZZ_CHECK(holdsOnly(part->marks.ratings, doc->marks.ratings));
        FUZZ_CHECK(holdsOnly(part->marks.spPicks, doc->marks.spPicks));
        FUZZ_CHECK(holdsOnly(part->marks.colorLabels, doc->marks.colorLabels));
        FUZZ_CHECK(holdsOnly(part->sidecars.ratings, doc->sidecars.ratings));
        FUZZ_CHECK(holdsOnly(part->sidecars.labels, doc->sidecars.labels));
    }
    return 0;
}
