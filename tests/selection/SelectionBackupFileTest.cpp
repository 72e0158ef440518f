#include "selection/SelectionBackupFile.h"

#include "platform/AtomicFile.h"

#include "selection/SelectionFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

using SelectionBackupFile::Marks;

TEST(SelectionBackupFileTest, EncodesTheExactCompactSortedDocument) {
    Marks marks;
    marks.ratings = {{QStringLiteral("B"), 5}, {QStringLiteral("A"), 3}};
    marks.spPicks = {{QStringLiteral("A"), true}};
    marks.colorLabels = {{QStringLiteral("사진/1"), QStringLiteral("빨강")}};
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30, 456), Qt::UTC);
    EXPECT_EQ(QString::fromUtf8(SelectionBackupFile::encode(QStringLiteral("/data/shoot/"), marks, at)),
              QStringLiteral("{\"colorLabels\":{\"사진\\/1\":\"빨강\"},\"folder\":\"\\/data\\/shoot\","
                             "\"ratings\":{\"A\":3,\"B\":5},\"savedAt\":\"2024-05-01T10:20:30Z\","
                             "\"spPicks\":{\"A\":true},\"version\":1}"));
    EXPECT_EQ(SelectionBackupFile::encode(QStringLiteral("/f"), {}, at),
              QByteArray("{\"colorLabels\":{},\"folder\":\"\\/f\",\"ratings\":{},\"savedAt\":\"2024-05-01T10:20:30Z\","
                         "\"spPicks\":{},\"version\":1}"));
}

// What the sidecars held goes in two members of its own that older readers pass over, and reads
// back; a value of another kind there costs only its entry.
TEST(SelectionBackupFileTest, KeepsWhatTheSidecarsHeld) {
    SelectionBackupFile::SidecarsSeen seen;
    seen.ratings = {{QStringLiteral("IMG_1.xmp"), 3}};
    seen.labels = {{QStringLiteral("IMG_1.JPG.xmp"), QStringLiteral("Green")}};
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    const QByteArray bytes = SelectionBackupFile::encode(QStringLiteral("/f"), {}, at, seen);
    EXPECT_EQ(bytes, QByteArray("{\"colorLabels\":{},\"folder\":\"\\/f\",\"ratings\":{},\"savedAt\":\"2024-05-01T10:20:30Z\","
                                "\"sidecarLabels\":{\"IMG_1.JPG.xmp\":\"Green\"},\"sidecarRatings\":{\"IMG_1.xmp\":3},"
                                "\"spPicks\":{},\"version\":1}"));
    const auto doc = SelectionBackupFile::parse(bytes);
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->complete);
    EXPECT_EQ(doc->sidecars, seen);
    const auto bad = SelectionBackupFile::parse(R"({"sidecarRatings":{"A.xmp":9,"B.xmp":"2","C.xmp":4},"sidecarLabels":{"A.xmp":1}})");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->sidecars.ratings, (QMap<QString, int>{{QStringLiteral("C.xmp"), 4}}));
    EXPECT_TRUE(bad->sidecars.labels.isEmpty());
}

TEST(SelectionBackupFileTest, ParseRules) {
    struct Case {
        const char* json;
        bool ok;
        bool complete;
        Marks expected;
    };
    const Case cases[] = {
        // A bad value costs only its own entry.
        {R"({"ratings":{"A":3,"B":2.5,"C":"4","D":null,"E":[1]},"spPicks":{"A":true},"colorLabels":{"A":"노랑"}})",
         true, false, Marks{{{"A", 3}}, {{"A", true}}, {{"A", "노랑"}}}},
        // Both slash forms; out-of-range ratings clamped.
        {R"({"ratings":{"a\/b":9,"c/d":-2,"e":4.0}})", true, true, Marks{{{"a/b", 5}, {"c/d", 0}, {"e", 4}}, {}, {}}},
        {R"({"spPicks":{"A":true,"B":1},"colorLabels":{"A":3,"B":"보라"}})", true, false,
         Marks{{}, {{"A", true}}, {{"B", "보라"}}}},
        // A member of another shape is left out whole.
        {R"({"ratings":[1,2],"spPicks":true,"colorLabels":{"A":"초록"}})", true, false, Marks{{}, {}, {{"A", "초록"}}}},
        {R"({"version":1})", true, true, Marks{}},
        // Cut short: the entries before the cut are kept.
        {R"({"colorLabels":{},"folder":"\/x","ratings":{"A":3,"B":4,"C")", true, false, Marks{{{"A", 3}, {"B", 4}}, {}, {}}},
        {R"({"ratings":)", true, false, Marks{}},
        {R"([1,2])", false, false, Marks{}},
        {"", false, false, Marks{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto doc = SelectionBackupFile::parse(QByteArray(c.json));
        ASSERT_EQ(doc.has_value(), c.ok);
        if (doc) {
            EXPECT_EQ(doc->marks, c.expected);
            EXPECT_EQ(doc->complete, c.complete);
        }
    }
    EXPECT_EQ(SelectionBackupFile::parse(R"({"folder":"\/x\/y"})")->folder, QStringLiteral("/x/y"));
    EXPECT_EQ(SelectionBackupFile::parse(R"({"folder":3})")->folder, QString());
    EXPECT_EQ(SelectionBackupFile::parse(R"({"savedAt":"2024-05-01T10:20:30Z"})")->savedAt,
              QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_FALSE(SelectionBackupFile::parse(R"({"savedAt":"yesterday"})")->savedAt);
}

TEST(SelectionBackupFileTest, ADamagedFileIsKeptAsideBeforeARewrite) {
    SelectionFixture fx;
    const QString path = SelectionBackupFile::filePath(fx.folderPath());
    // Intact: nothing to keep.
    Marks marks;
    marks.ratings = {{QStringLiteral("A"), 3}};
    ASSERT_TRUE(SelectionBackupFile::write(fx.folderPath(), marks));
    EXPECT_EQ(SelectionBackupFile::setAsideIfDamaged(fx.folderPath()), QString());
    const QByteArray damaged = R"({"ratings":{"A":3,"B":"five"}})";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    const QString aside = SelectionBackupFile::setAsideIfDamaged(fx.folderPath());
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QStringLiteral(".korvanel_selection.json.bad-")));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath())->ratings, (QMap<QString, int>{{QStringLiteral("A"), 3}}));
}

TEST(SelectionBackupFileTest, WritesAtomicallyAndReadsBack) {
    SelectionFixture fx;
    Marks marks;
    marks.ratings = {{QStringLiteral("IMG_1"), 4}};
    marks.colorLabels = {{QStringLiteral("IMG_2"), QStringLiteral("보라")}};
    ASSERT_TRUE(SelectionBackupFile::write(fx.folderPath(), marks));
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath()), marks);
    EXPECT_EQ(QDir(fx.folderPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(SelectionBackupFile::fileName)});
    EXPECT_FALSE(SelectionBackupFile::read(fx.folderPath(QStringLiteral("elsewhere"))));
    EXPECT_FALSE(SelectionBackupFile::write(fx.folderPath(QStringLiteral("missing/deeper")), marks));

    // A full disk at any step: false, and the previous file is still there, whole.
    for (const AtomicFile::Step step : {AtomicFile::Step::write, AtomicFile::Step::sync, AtomicFile::Step::flush,
                                        AtomicFile::Step::rename}) {
        AtomicFile::setFaultHookForTesting([step](AtomicFile::Step s, const QString&) { return s == step ? ENOSPC : 0; });
        Marks other = marks;
        other.ratings.insert(QStringLiteral("IMG_3"), 5);
        EXPECT_FALSE(SelectionBackupFile::write(fx.folderPath(), other));
        AtomicFile::setFaultHookForTesting({});
        EXPECT_EQ(SelectionBackupFile::read(fx.folderPath()), marks);
        EXPECT_EQ(QDir(fx.folderPath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(SelectionBackupFileTest, LoadsTheFolderFile) {
    SelectionFixture fx;
    fx.make();
    EXPECT_FALSE(SelectionBackupFile::read(fx.folderPath()));
    Marks marks;
    marks.spPicks = {{QStringLiteral("X"), true}};
    ASSERT_TRUE(SelectionBackupFile::write(fx.folderPath(), marks));
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath()), marks);
}

} // namespace
