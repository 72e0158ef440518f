// The marks journal as the next opening of a folder reads it after a crash: only whole lines about
// photos of that folder count, every change read is one the application can apply, a line written
// for a change reads back as that change, and folding keeps each photo's latest value of each mark.
#include "FuzzSupport.h"
#include "selection/MarksJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QString folder = QStringLiteral("/photos/shoot");
    const QList<MarksJournal::Change> changes = MarksJournal::parse(bytes, folder);
    for (const MarksJournal::Change& c : changes) {
        FUZZ_CHECK(c.file.startsWith(folder + QLatin1Char('/')) && c.file.lastIndexOf(QLatin1Char('/')) == folder.size() &&
                   c.file.size() > folder.size() + 1);
        FUZZ_CHECK(c.rating || c.label || c.pick);
        if (c.rating) FUZZ_CHECK(*c.rating >= 0 && *c.rating <= 5);
        if (c.label) FUZZ_CHECK(*c.label >= ColorLabel::none && *c.label <= ColorLabel::purple);
        const QList<MarksJournal::Change> back = MarksJournal::parse(MarksJournal::encode(c) + '\n', folder);
        FUZZ_CHECK(back.size() == 1 && back.first() == c);
    }
    // A line cut short by a crash is left out.
    if (!bytes.endsWith('\n')) FUZZ_CHECK(MarksJournal::parse(bytes.left(bytes.lastIndexOf('\n') + 1), folder) == changes);

    const QList<MarksJournal::Change> folded = MarksJournal::fold(changes);
    for (const MarksJournal::Change& f : folded) {
        std::optional<int> rating;
        std::optional<ColorLabel> label;
        std::optional<bool> pick;
        for (const MarksJournal::Change& c : changes) {
            if (c.file != f.file) continue;
            if (c.rating) rating = c.rating;
            if (c.label) label = c.label;
            if (c.pick) pick = c.pick;
        }
        FUZZ_CHECK(f.rating == rating && f.label == label && f.pick == pick);
        FUZZ_CHECK(std::count_if(folded.begin(), folded.end(), [&](const auto& o) { return o.file == f.file; }) == 1);
    }
    return 0;
}
