#include "selection/MarksJournal.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using Change = MarksJournal::Change;

QByteArray line(const Change& c) {
    return MarksJournal::encode(c) + '\n';
}

// Only whole lines of ours about photos of the folder count: a line a crash cut short, another
// folder's photo, a value of another kind, a line of nothing are each passed over alone.
TEST(MarksJournalTest, ReadsOnlyWholeLinesOfTheFolder) {
    const Change rated{QStringLiteral("/shoot/IMG_1.JPG"), 3, std::nullopt, std::nullopt, 1000};
    const Change labelled{QStringLiteral("/shoot/IMG_2.JPG"), std::nullopt, ColorLabel::blue, false, 2000};
    const struct {
        const char* name;
        QByteArray bytes;
        QList<Change> read;
    } cases[] = {
        {"whole lines", line(rated) + line(labelled), {rated, labelled}},
        {"a last line cut short", line(rated) + line(labelled).left(20), {rated}},
        {"a line cut short mid-file", line(rated).left(25) + "\n" + line(labelled), {labelled}},
        {"another folder's photo", line({QStringLiteral("/other/IMG_1.JPG"), 3, {}, {}, 0}) + line(labelled), {labelled}},
        {"a photo below the folder", line({QStringLiteral("/shoot/sub/IMG_1.JPG"), 3, {}, {}, 0}), {}},
        {"a rating out of range", QByteArray("{\"file\":\"/shoot/IMG_1.JPG\",\"rating\":7}\n") + line(rated), {rated}},
        {"an unknown label", QByteArray("{\"file\":\"/shoot/IMG_1.JPG\",\"label\":\"Purplish\"}\n"), {}},
        {"a pick that is text", QByteArray("{\"file\":\"/shoot/IMG_1.JPG\",\"pick\":\"yes\"}\n"), {}},
        {"no mark at all", QByteArray("{\"file\":\"/shoot/IMG_1.JPG\"}\n"), {}},
        {"not JSON", QByteArray("\x00\x01garbage\n", 10) + line(rated), {rated}},
        {"a time no clock gives", QByteArray("{\"file\":\"/shoot/IMG_1.JPG\",\"rating\":2,\"at\":1e300}\n") + line(rated),
         {rated}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarksJournal::parse(c.bytes, QStringLiteral("/shoot/")), c.read);
    }
}

class MarksJournalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.filePath(QStringLiteral("shoot"));
        QDir().mkpath(folder);
        for (const char* name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}) {
            QFile f(folder + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString photo(int n) const { return folder + QStringLiteral("/IMG_%1.JPG").arg(n); }
    QString journals() const { return dir.filePath(QStringLiteral("journal")); }
    QByteArray onDisk(const MarksJournal& j) const {
        QFile f(j.fileFor(folder));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString folder;
    const int a = 0, b = 0;  // owners: only their addresses count
};

// A process that ended before its save leaves its lines; the next one takes them folded, one per
// photo with each mark's own time, a torn last line left out, and only for the photos it lists.
// Its save retires them except for photos whose stores could not be written; a save of another
// owner retires none of them.
TEST_F(MarksJournalFiles, LinesLeftByAnEndedProcessAreTakenOnceAndRetiredBySaves) {
    {
        MarksJournal first(journals());
        ASSERT_TRUE(first.append(&a, {{photo(1), 3, std::nullopt, std::nullopt, 1}, {photo(2), std::nullopt, ColorLabel::red, std::nullopt, 2}}));
        ASSERT_TRUE(first.append(&a, {{photo(1), std::nullopt, ColorLabel::green, std::nullopt, 3}}));
        ASSERT_TRUE(first.append(&a, {{photo(3), 1, std::nullopt, std::nullopt, 4}}));
        first.waitForDisk();
    }
    {
        QFile f(MarksJournal(journals()).fileFor(folder));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("{\"file\":\"" + photo(2).toUtf8() + "\",\"rat");  // the kill came mid-line
    }
    ASSERT_TRUE(QFile::remove(photo(3)));  // a photo deleted meanwhile has nothing to take

    MarksJournal next(journals());
    EXPECT_TRUE(next.adopt(&b, folder, {{photo(2), {}}}).size() == 1);
    const QList<Change> taken = next.adopt(&b, folder, {{photo(1), {}}, {photo(2), {}}});
    ASSERT_EQ(taken.size(), 1);  // photo 2's was taken already
    EXPECT_EQ(taken[0].rating, 3);
    EXPECT_EQ(taken[0].label, ColorLabel::green);
    // Folded, each mark keeps the time it was made: the rating is not dated by the later label.
    EXPECT_EQ(taken[0].ratingAt(), 1);
    EXPECT_EQ(taken[0].labelAt(), 3);
    // Folded on disk, the cut line gone: appends after it are whole lines.
    EXPECT_EQ(MarksJournal::parse(onDisk(next), folder).size(), 2);
    EXPECT_TRUE(onDisk(next).endsWith('\n'));

    ASSERT_TRUE(next.append(&b, {{photo(2), 4, std::nullopt, std::nullopt, 5}}));
    const quint64 saved = next.lastSequence();
    ASSERT_TRUE(next.append(&b, {{photo(1), 5, std::nullopt, std::nullopt, 6}}));
    next.retire(&a, {folder}, next.lastSequence(), {}, {});
    EXPECT_EQ(MarksJournal::parse(onDisk(next), folder).size(), 4);  // a save of another owner
    next.retire(&b, {folder}, saved, {photo(2)}, {});
    // Photo 2's store could not be written; photo 1's change after the save stays.
    QList<Change> left = MarksJournal::parse(onDisk(next), folder);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].file, photo(2));
    EXPECT_EQ(left[0].rating, 4);
    EXPECT_EQ(left[1].file, photo(1));
    EXPECT_EQ(left[1].rating, 5);
    next.retire(&b, {folder}, next.lastSequence(), {}, {folder});  // the folder's record failed
    EXPECT_EQ(MarksJournal::parse(onDisk(next), folder).size(), 2);
    next.retire(&b, {folder}, next.lastSequence(), {}, {});
    EXPECT_FALSE(QFile::exists(next.fileFor(folder)));
}

} // namespace

// Each line names its photo's file: a card mounted at another place (or a folder renamed after a
// crash) takes its lines along, another card mounted where it was takes none of them, and a
// folder that still holds the files keeps them when a copy of it is opened.
TEST_F(MarksJournalFiles, LinesGoWithTheFilesTheyWereMadeFor) {
    const auto make = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString card = dir.filePath(QStringLiteral("media/EOS_DIGITAL/DCIM"));
    const QString again = dir.filePath(QStringLiteral("media/EOS_DIGITAL1/DCIM"));
    ASSERT_TRUE(make(card + QStringLiteral("/IMG_1.JPG"), "first card, one"));
    ASSERT_TRUE(make(card + QStringLiteral("/IMG_2.JPG"), "first card, two"));
    const QString one = MarksJournal::identityOfFile(card + QStringLiteral("/IMG_1.JPG"));
    const QString two = MarksJournal::identityOfFile(card + QStringLiteral("/IMG_2.JPG"));
    ASSERT_FALSE(one.isEmpty());
    {
        MarksJournal first(journals());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const Change rated{card + QStringLiteral("/IMG_1.JPG"), 4, std::nullopt, std::nullopt, now, one};
        const Change picked{card + QStringLiteral("/IMG_2.JPG"), std::nullopt, std::nullopt, true, now + 1, two};
        ASSERT_TRUE(first.append(&a, {rated, picked}));
    }
    // The card comes back at another place; a second card of its label takes the old one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(again).path()));
    ASSERT_TRUE(QDir().rename(card, again));
    ASSERT_TRUE(make(card + QStringLiteral("/IMG_1.JPG"), "the second card's own first photo"));
    const QString otherOne = MarksJournal::identityOfFile(card + QStringLiteral("/IMG_1.JPG"));
    ASSERT_NE(otherOne, one);

    MarksJournal next(journals());
    EXPECT_TRUE(next.adopt(&b, card, {{card + QStringLiteral("/IMG_1.JPG"), otherOne}}).isEmpty());
    EXPECT_EQ(next.claim(again, {{QStringLiteral("IMG_1.JPG"), one}, {QStringLiteral("IMG_2.JPG"), two}}), 2);
    const QList<Change> taken =
        next.adopt(&b, again, {{again + QStringLiteral("/IMG_1.JPG"), one}, {again + QStringLiteral("/IMG_2.JPG"), two}});
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0].file, again + QStringLiteral("/IMG_1.JPG"));
    EXPECT_EQ(taken[0].rating, 4);
    EXPECT_EQ(taken[1].pick, true);
    EXPECT_TRUE(next.adopt(&b, card, {{card + QStringLiteral("/IMG_1.JPG"), otherOne}}).isEmpty());

    // A copy of a folder that still holds its files takes nothing of them.
    const QString copy = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(make(copy + QStringLiteral("/IMG_1.JPG"), "first card, one"));
    {
        QFile copied(copy + QStringLiteral("/IMG_1.JPG"));
        ASSERT_TRUE(copied.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copied.setFileTime(QFileInfo(again + QStringLiteral("/IMG_1.JPG")).lastModified(), QFileDevice::FileModificationTime));
    }
    next.release(&b);
    EXPECT_EQ(next.claim(copy, {{QStringLiteral("IMG_1.JPG"), MarksJournal::identityOfFile(copy + QStringLiteral("/IMG_1.JPG"))}}), 0);

    // A photo rewritten in place after its mark (a turn: the same size, a new time) keeps its line;
    // another card's photo of the same name and size, taken before the mark, takes none.
    struct Case {
        const char* what;
        qint64 modifiedAfterMarkMs;
        qsizetype adopted;
    };
    for (const Case& k : {Case{"turned after its mark", 10000, 1}, Case{"another card's, of the same size", -3600000, 0}}) {
        SCOPED_TRACE(k.what);
        const QString turned = dir.filePath(QStringLiteral("%1/IMG_1.JPG").arg(k.adopted));
        ASSERT_TRUE(make(turned, "a photo of one size"));
        const qint64 markedAt = QDateTime::currentMSecsSinceEpoch();
        {
            MarksJournal first(journals());
            ASSERT_TRUE(first.append(&a, {{turned, 2, std::nullopt, std::nullopt, markedAt, MarksJournal::identityOfFile(turned)}}));
        }
        {
            QFile file(turned);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(markedAt + k.modifiedAfterMarkMs, Qt::UTC),
                                         QFileDevice::FileModificationTime));
        }
        MarksJournal later(journals());
        EXPECT_EQ(later.adopt(&b, QFileInfo(turned).path(), {{turned, MarksJournal::identityOfFile(turned)}}).size(), k.adopted);
    }
}
