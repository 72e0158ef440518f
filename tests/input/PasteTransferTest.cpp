#include "input/PasteTransfer.h"

#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace PasteTransfer;
using Strategy = FileConflictStrategy;

class PasteTransferTest : public ::testing::Test {
protected:
    QString make(const QString& rel, const QByteArray& bytes) {
        const QString p = dir.filePath(rel);
        EXPECT_TRUE(Fixtures::writeText(p, bytes));
        return p;
    }
    QByteArray read(const QString& rel) {
        QFile f(dir.filePath(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString dest() {
        QDir().mkpath(dir.filePath("dest"));
        return dir.filePath("dest");
    }
    bool there(const QString& rel) { return QFileInfo::exists(dir.filePath(rel)); }
    Outcome go(const QStringList& sources, bool cut, Strategy strategy, Callbacks cb = {},
               const Options& options = Options::paste()) {
        if (!cb.now) cb.now = [] { return 0.0; };
        return run(Request{sources, {}, dest(), cut, strategy, options}, cb);
    }
    QTemporaryDir dir;
};

TEST_F(PasteTransferTest, SameNamedSourcesGetDistinctNames) {
    for (const bool cut : {false, true}) {
        const QString a = make(QStringLiteral("a/IMG.JPG"), "first");
        const QString b = make(QStringLiteral("b/IMG.JPG"), "second");
        const Outcome o = go({a, b}, cut, Strategy::mergeOrOverwrite);
        EXPECT_EQ(o.success, 2);
        EXPECT_TRUE(o.setAside.isEmpty());
        EXPECT_EQ(read("dest/IMG.JPG"), "first");
        EXPECT_EQ(read("dest/IMG_1.JPG"), "second");
        EXPECT_EQ(QFileInfo::exists(a), !cut);
        EXPECT_EQ(summaryToast(cut, o), cut ? QStringLiteral("✂️ 이동 완료 — 2개 파일") : QStringLiteral("📋 복사 완료 — 2개 파일"));
        QDir(dest()).removeRecursively();
    }
}

TEST_F(PasteTransferTest, ConflictChoicesForAFile) {
    const QString src = make(QStringLiteral("src/IMG.JPG"), "new");
    make(QStringLiteral("dest/IMG.JPG"), "old");

    QList<Report> reports;
    Callbacks cb;
    cb.report = [&](const Report& r) { reports << r; };
    Outcome o = go({src}, false, Strategy::skip, cb);
    EXPECT_EQ(o.skipped, 1);
    EXPECT_EQ(read("dest/IMG.JPG"), "old");
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].bytesTotal, 3);  // measured before the first item
    EXPECT_EQ(reports[2].currentFile, QStringLiteral("⏭️ 건너뜀: IMG.JPG"));
    EXPECT_EQ(reports[2].done, 1);

    o = go({src}, false, Strategy::rename);
    EXPECT_EQ(read("dest/IMG_1.JPG"), "new");
    EXPECT_EQ(read("dest/IMG.JPG"), "old");

    o = go({src}, false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(read("dest/IMG.JPG"), "new");
    ASSERT_EQ(o.setAside.size(), 1); // the old file went to the Trash, not away
    EXPECT_TRUE(QFileInfo::exists(o.setAside[0].dest));
    restore(o, false);
    EXPECT_EQ(read("dest/IMG.JPG"), "old");

    EXPECT_TRUE(go({src}, false, Strategy::cancel).cancelled);
}

TEST_F(PasteTransferTest, FolderChoices) {
    make(QStringLiteral("src/Shoot/a.jpg"), "new a");
    make(QStringLiteral("src/Shoot/sub/b.jpg"), "new b");
    make(QStringLiteral("dest/Shoot/a.jpg"), "old a");
    const QString folder = dir.filePath("src/Shoot");

    Outcome o = go({folder}, false, Strategy::skip);
    EXPECT_EQ(read("dest/Shoot/a.jpg"), "old a");
    EXPECT_EQ(read("dest/Shoot/sub/b.jpg"), "new b");
    EXPECT_EQ(o.success, 1);

    o = go({folder}, false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(read("dest/Shoot/a.jpg"), "new a");

    o = go({folder}, false, Strategy::rename);
    EXPECT_EQ(read("dest/Shoot_1/sub/b.jpg"), "new b");
    EXPECT_EQ(o.transferred.size(), 2);

    // A folder meeting a file, and a file meeting a folder: the existing item is set aside.
    make(QStringLiteral("dest/Other"), "a file");
    make(QStringLiteral("src/Other/x.jpg"), "x");
    make(QStringLiteral("src/Plain"), "plain");
    make(QStringLiteral("dest/Plain/keep.jpg"), "keep");
    o = go({dir.filePath("src/Other"), dir.filePath("src/Plain")}, false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(read("dest/Other/x.jpg"), "x");
    EXPECT_EQ(read("dest/Plain"), "plain");
    ASSERT_EQ(o.setAside.size(), 2);
    restore(o, false);
    EXPECT_EQ(read("dest/Other"), "a file");
    EXPECT_EQ(read("dest/Plain/keep.jpg"), "keep");
}

// The photos of a folder pasted whole keep their marks: a folder the paste makes takes its
// settings' record along (its selection file went inside it), and one merged into a folder of that
// name leaves that folder's own selection file in place and carries each photo's marks into it.
// The old place keeps none of them.
TEST_F(PasteTransferTest, PastedFoldersTakeThePhotosMarksAndAMergeKeepsTheTargetsOwn) {
    UserDefaults defaults(dir.filePath("defaults.json"));
    const auto marks = [](std::initializer_list<std::pair<const char*, int>> ratings) {
        SelectionBackupFile::Marks m;
        for (const auto& [base, rating] : ratings) m.ratings.insert(QString::fromLatin1(base), rating);
        return m;
    };
    const auto record = [&](const QString& folder) {
        return defaults.dictionary(QString::fromLatin1(StoredMarks::ratingsKey)).value_or(QVariantMap()).value(folder).toMap();
    };
    const auto save = [&](const QString& folder, const SelectionBackupFile::Marks& m) {
        ASSERT_TRUE(SelectionBackupFile::write(folder, m));
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), {{folder, StoredMarks::toVariantMap(m.ratings)}});
    };
    make(QStringLiteral("src/Day1/a.jpg"), "a");
    make(QStringLiteral("src/Day1/b.jpg"), "b");
    make(QStringLiteral("src/Day2/d.jpg"), "d");
    make(QStringLiteral("dest/Day1/c.jpg"), "c");
    save(dir.filePath("src/Day1"), marks({{"a", 3}, {"b", 2}}));
    save(dir.filePath("src/Day2"), marks({{"d", 4}}));
    save(dir.filePath("dest/Day1"), marks({{"c", 5}}));

    Request rq{{dir.filePath("src/Day1"), dir.filePath("src/Day2")}, {}, dest(), true};
    rq.defaults = &defaults;
    const Outcome o = run(rq, {.now = [] { return 0.0; }});
    ASSERT_TRUE(o.failed.isEmpty());
    EXPECT_EQ(SelectionBackupFile::read(dir.filePath("dest/Day1")), marks({{"a", 3}, {"b", 2}, {"c", 5}}));
    EXPECT_EQ(record(dir.filePath("dest/Day1")), (QVariantMap{{"a", 3}, {"b", 2}, {"c", 5}}));
    EXPECT_EQ(SelectionBackupFile::read(dir.filePath("dest/Day2")), marks({{"d", 4}}));
    EXPECT_EQ(record(dir.filePath("dest/Day2")), (QVariantMap{{"d", 4}}));
    for (const char* gone : {"src/Day1", "src/Day2"}) {
        EXPECT_TRUE(record(dir.filePath(gone)).isEmpty()) << gone;
        EXPECT_TRUE(SelectionBackupFile::read(dir.filePath(gone)).value_or(SelectionBackupFile::Marks()).isEmpty()) << gone;
    }
}

TEST_F(PasteTransferTest, CancelledMoveRestoresEverything) {
    const QString a = make(QStringLiteral("src/A.JPG"), "a");
    const QString b = make(QStringLiteral("src/B.JPG"), "b");
    const QString c = make(QStringLiteral("src/C.JPG"), "c");
    make(QStringLiteral("src/Shoot/x.jpg"), "x");
    make(QStringLiteral("dest/A.JPG"), "old a");
    make(QStringLiteral("dest/Shoot"), "a file in the way");
    Callbacks cb;
    QStringList texts;
    cb.report = [&](const Report& r) {
        if (r.currentFile) texts << *r.currentFile;
    };
    cb.isCancelled = [&] { return texts.contains(QStringLiteral("C.JPG")); }; // pressed while C is in flight
    const Outcome o = go({a, dir.filePath("src/Shoot"), b, c}, true, Strategy::mergeOrOverwrite, cb);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(texts.last(), QStringLiteral("취소 중 — 파일 복원 중..."));
    EXPECT_EQ(read("src/A.JPG"), "a");
    EXPECT_EQ(read("src/B.JPG"), "b");
    EXPECT_EQ(read("src/C.JPG"), "c");
    EXPECT_EQ(read("src/Shoot/x.jpg"), "x");
    EXPECT_EQ(read("dest/A.JPG"), "old a");
    EXPECT_EQ(read("dest/Shoot"), "a file in the way");
    EXPECT_FALSE(there("dest/B.JPG"));
    EXPECT_EQ(summaryToast(true, o), QStringLiteral("❌ 이동 취소됨 — 원래 상태로 복원"));
}

TEST_F(PasteTransferTest, CancelDuringTheLastItemStillRestores) {
    const QString a = make(QStringLiteral("src/A.JPG"), "a");
    const QString b = make(QStringLiteral("src/B.JPG"), "b");
    bool pressed = false;
    Callbacks cb;
    cb.report = [&](const Report& r) {
        if (r.done == 2) pressed = true; // after the last item, before the job ends
    };
    cb.isCancelled = [&] { return pressed; };
    const Outcome o = go({a, b}, false, Strategy::mergeOrOverwrite, cb);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.success, 2);
    EXPECT_FALSE(there("dest/A.JPG"));
    EXPECT_FALSE(there("dest/B.JPG"));
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(PasteTransferTest, RestoreNeverDeletesTheOnlyCopy) {
    const QString trash = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Trash/files");
    const auto inTrash = [&](const QByteArray& content) {
        for (const QFileInfo& f : QDir(trash).entryInfoList(QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly) && file.readAll() == content) return true;
        }
        return false;
    };
    // A move whose old place was taken meanwhile.
    const QString a = make(QStringLiteral("src/A.JPG"), "moved");
    Outcome o = go({a}, true, Strategy::mergeOrOverwrite);
    ASSERT_EQ(o.transferred.size(), 1);
    make(QStringLiteral("src/A.JPG"), "someone else's");
    restore(o, true);
    EXPECT_EQ(read("src/A.JPG"), "someone else's");
    EXPECT_FALSE(there("dest/A.JPG"));
    EXPECT_TRUE(inTrash("moved"));

    // A copy whose original is gone.
    const QString b = make(QStringLiteral("src/B.JPG"), "copied");
    o = go({b}, false, Strategy::mergeOrOverwrite);
    QFile::remove(b);
    restore(o, false);
    EXPECT_FALSE(there("dest/B.JPG"));
    EXPECT_TRUE(inTrash("copied"));
}

TEST_F(PasteTransferTest, InPlaceFailuresAndImpossibleFolders) {
    // Copied or cut where it lies: left as it is, counted as neither, and the toast says 0 files.
    const QString here = make(QStringLiteral("dest/A.JPG"), "a");
    Outcome o;
    for (const bool cut : {false, true}) {
        o = go({here}, cut, Strategy::mergeOrOverwrite);
        EXPECT_EQ(o.success, 0);
        EXPECT_EQ(o.inPlace, 1);
        EXPECT_TRUE(o.failed.isEmpty());
        EXPECT_TRUE(o.transferred.isEmpty());
        EXPECT_EQ(QDir(dest()).entryList(QDir::Files), QStringList{"A.JPG"});
        EXPECT_EQ(read("dest/A.JPG"), "a");
        EXPECT_EQ(summaryToast(cut, o), cut ? QStringLiteral("✂️ 이동 완료 — 0개 파일") : QStringLiteral("📋 복사 완료 — 0개 파일"));
    }

    const QString b = make(QStringLiteral("src/B.JPG"), "b");
    o = go({dir.filePath("src/gone.JPG"), b}, false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(o.failed, QStringList{"gone.JPG"});
    EXPECT_EQ(summaryToast(false, o), QStringLiteral("📋 복사 완료 — 성공 1, 실패 1\ngone.JPG — 원본 파일이 없습니다"));

    // A folder moved into its own sub-folder is refused, not silently dropped.
    make(QStringLiteral("dest/Top/sub/x.jpg"), "x");
    o = run(Request{{dir.filePath("dest/Top")}, {}, dir.filePath("dest/Top/sub"), true, Strategy::mergeOrOverwrite});
    EXPECT_EQ(o.failed, QStringList{"Top"});
    EXPECT_EQ(read("dest/Top/sub/x.jpg"), "x");
}

TEST_F(PasteTransferTest, ReportsFollowTheFlavour) {
    make(QStringLiteral("src/A.JPG"), "");
    make(QStringLiteral("src/B.JPG"), "");
    make(QStringLiteral("src/C.JPG"), "");
    const QStringList sources{dir.filePath("src/A.JPG"), dir.filePath("src/B.JPG"), dir.filePath("src/C.JPG")};
    // The clock stands still: only the last item reaches a speed sample.
    for (const bool folderTree : {false, true}) {
        QDir(dest()).removeRecursively();
        QList<Report> reports;
        Callbacks cb;
        cb.report = [&](const Report& r) {
            if (r.done) reports << r;
        };
        go(sources, false, Strategy::mergeOrOverwrite, cb, folderTree ? Options::folderTree(true) : Options::paste());
        ASSERT_EQ(reports.size(), folderTree ? 1 : 3) << folderTree;
        const Report& last = reports.last();
        EXPECT_EQ(last.done, 3);
        // 0-byte files: progress and speed stay 0.
        EXPECT_EQ(last.progress, 0.0);
        EXPECT_EQ(last.speed, 0.0);
        for (int i = 0; i + 1 < reports.size(); ++i) EXPECT_FALSE(reports[i].speed.has_value());
    }
}

TEST_F(PasteTransferTest, FolderMergeProgressTexts) {
    make(QStringLiteral("src/Shoot/a.jpg"), "aaaa");
    make(QStringLiteral("src/Shoot/sub/b.jpg"), "bbbb");
    make(QStringLiteral("dest/Shoot/old.jpg"), "old");
    const QString folder = dir.filePath("src/Shoot");
    const struct {
        Strategy strategy;
        bool folderTree;
        const char* prefix;
        bool samplesSpeed;
    } cases[] = {
        {Strategy::mergeOrOverwrite, false, "🔀 Shoot/", true}, // into the existing folder: detailed
        {Strategy::mergeOrOverwrite, true, "🔀 Shoot/", false},
        {Strategy::rename, false, "🔀 Shoot_1/", false},        // into a new folder: plain
    };
    for (const auto& c : cases) {
        QStringList texts;
        bool sawSpeed = false;
        double t = 0;
        Callbacks cb;
        cb.now = [&] { return t += 1.0; }; // every step is a second apart: nothing is throttled
        cb.report = [&](const Report& r) {
            if (r.currentFile && r.currentFile->startsWith(QStringLiteral("🔀"))) {
                texts << *r.currentFile;
                EXPECT_TRUE(r.bytesDone.has_value());
                sawSpeed = sawSpeed || r.speed.has_value();
            }
        };
        go({folder}, false, c.strategy, cb, c.folderTree ? Options::folderTree(true) : Options::paste());
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QString(c.prefix) + "a.jpg", QString(c.prefix) + "sub/b.jpg"})) << c.prefix;
        EXPECT_EQ(sawSpeed, c.samplesSpeed) << c.prefix;
    }
}

TEST_F(PasteTransferTest, FolderToastCountsItemsAndNamesTheFolder) {
    Outcome o;
    o.success = 3;
    EXPECT_EQ(folderSummaryToast(true, o, "/x/Shoot"), QStringLiteral("✂️ 이동 완료 — 3개 → Shoot"));
    o.failed << "a";
    o.problems << QStringLiteral("a — 원본 파일이 없습니다");
    EXPECT_EQ(folderSummaryToast(false, o, "/x/Shoot"), QStringLiteral("📋 복사 완료 — 3개 → Shoot\na — 원본 파일이 없습니다"));
    o.cancelled = true;
    EXPECT_EQ(folderSummaryToast(false, o, "/x/Shoot"), QStringLiteral("❌ 복사 취소됨"));
}

} // namespace
