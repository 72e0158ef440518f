// Marks that other programs keep in a folder (sidecars written by other editors or exiftool
// scripts) and folder stores that cannot be read: opening the folder shows every mark a store
// holds, and with no key pressed nothing in any store changes. Every store is read back with
// exiftool or as plain JSON, not through the application's own readers.
#include "MarksApp.h"
#include "platform/WorkQueue.h"
#include "selection/ExifTool.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"
#include "selection/XMPService.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using MarksTest::App;
using MarksTest::makeShoot;

namespace {

QString photoPath(const QString& folder, int i) {
    return folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
}
QString sidecarPath(const QString& folder, int i) {
    return folder + QStringLiteral("/IMG_%1.xmp").arg(i, 4, 10, QLatin1Char('0'));
}
QString baseForeignMarks(int i) { return QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0')); }

// A sidecar as other programs write it: the xmp namespace on one description, with attributes
// and, when given, elements.
QByteArray packet(const QString& attributes, const QString& elements = {}) {
    QString text = QStringLiteral(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                                  R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                                  R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/")");
    if (!attributes.isEmpty()) text += QLatin1Char(' ') + attributes;
    text += elements.isEmpty() ? QStringLiteral("/>") : QLatin1Char('>') + elements + QStringLiteral("</rdf:Description>");
    return (text + QStringLiteral("</rdf:RDF></x:xmpmeta>")).toUtf8();
}

bool exiftool(const QStringList& arguments) { return ExifTool::run(arguments).first == 0; }

// (rating, label) of a sidecar as exiftool reads it; "-" for a tag that is not there.
QPair<QString, QString> exiftoolMarks(const QString& sidecar) {
    const QJsonObject o = ExifTool::read(sidecar, {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label")});
    const auto text = [&](const char* key) {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        return v.isUndefined() ? QStringLiteral("-") : v.toVariant().toString();
    };
    return {text("XMP:Rating"), text("XMP:Label")};
}

std::string marksText(const QString& sidecar) {
    const auto [rating, label] = exiftoolMarks(sidecar);
    return (QStringLiteral("now ") + rating + QLatin1Char('/') + label).toStdString();
}

// The folder's member of one per-folder settings key, as a fresh reader of the settings finds it
// on disk.
QVariantMap settingsMember(const char* key, const QString& folder) {
    UserDefaults::standard().synchronize();
    return MarksTest::storedMember(key, folder);
}

// The selection file's members, read as plain JSON.
QJsonObject selectionFileForeignMarks(const QString& folder) {
    QFile file(SelectionBackupFile::filePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList setAside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".korvanel_selection.json.bad-*")},
                                  QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Time in these tests moves only while they wait: a tenth of a second each time `done` is asked.
bool waitMovingTime(ManualClock& clock, const std::function<bool()>& done, int ms = 20000) {
    return QTest::qWaitFor([&] {
        clock.advanceForTesting(0.1);
        return done();
    }, ms);
}

// No restore pass runs and no save waits or runs.
bool settle(App& app, ManualClock& clock) {
    return waitMovingTime(clock, [&] { return app.parts->marksSettled(); });
}

// Opened, then past the save delay: whatever the restore asked to save has been written.
bool openAndWaitPastTheSaveDelay(App& app, ManualClock& clock, const QString& folder, int photos) {
    if (!QTest::qWaitForWindowExposed(app.window.get()) || !app.window->handleDrop({QUrl::fromLocalFile(folder)}))
        return false;
    if (!waitMovingTime(clock, [&] { return app.loaded(folder, photos) && app.parts->marksSettled(); })) return false;
    clock.advanceForTesting(RatingsSaver::debounceSeconds + 0.5);
    return settle(app, clock);
}

// The photo shows these marks.
void expectShown(App& app, int i, int rating, ColorLabel label) {
    EXPECT_EQ(app.photo(baseForeignMarks(i))->rating, rating);
    EXPECT_EQ(rawValue(app.photo(baseForeignMarks(i))->colorLabel), rawValue(label));
}

// The sidecar still holds exactly these bytes (none: still no sidecar).
::testing::AssertionResult unchanged(const QString& sidecar, const QByteArray& before) {
    if (Fixtures::readBytes(sidecar) == before && QFileInfo::exists(sidecar) == !before.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "changed, " << marksText(sidecar);
}

void setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

// Sidecar forms other programs write, in a folder the application has never seen: every mark
// they hold is shown and no byte of them changes. A mark the user then changes is written alone;
// what the sidecar holds besides it stays.
TEST(ForeignMarks, SidecarsOfOtherProgramsAreShownAndLeftAsTheyAre) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    ManualClock clock;
    ScopedClock scoped(clock);
    struct Case {
        const char* what;
        QByteArray sidecar;       // empty: made by exiftool (or none, see below)
        QStringList exiftoolArgs; // written into a new sidecar by exiftool
        int rating;
        ColorLabel label;
    };
    const QList<Case> cases{
        {"label only", packet(QStringLiteral(R"(xmp:Label="Purple")")), {}, 0, ColorLabel::purple},
        {"rating 0 with a label", packet(QStringLiteral(R"(xmp:Rating="0" xmp:Label="Purple")")), {}, 0, ColorLabel::purple},
        {"rating only", packet(QStringLiteral(R"(xmp:Rating="3")")), {}, 3, ColorLabel::none},
        {"rating and label", packet(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Green")")), {}, 4, ColorLabel::green},
        {"element form", packet({}, QStringLiteral("<xmp:Rating>2</xmp:Rating><xmp:Label>Blue</xmp:Label>")), {}, 2,
         ColorLabel::blue},
        {"rejected (-1) with a label", packet(QStringLiteral(R"(xmp:Rating="-1" xmp:Label="Yellow")")), {}, 0,
         ColorLabel::yellow},
        {"label in another language", packet(QStringLiteral(R"(xmp:Rating="1" xmp:Label="Rot")")), {}, 1, ColorLabel::none},
        {"label in Korean", packet(QStringLiteral(R"(xmp:Label="보라")")), {}, 0, ColorLabel::purple},
        {"new sidecar written by exiftool", {}, {QStringLiteral("-XMP-xmp:Rating=5"), QStringLiteral("-XMP-xmp:Label=Red")}, 5,
         ColorLabel::red},
        {"no sidecar", {}, {}, 0, ColorLabel::none},
    };
    QTemporaryDir dir;
    const QString folder = makeShoot(dir.path(), int(cases.size()));
    QHash<int, QByteArray> before;
    for (int i = 1; i <= cases.size(); ++i) {
        const Case& c = cases[i - 1];
        if (!c.sidecar.isEmpty()) ASSERT_TRUE(Fixtures::writeText(sidecarPath(folder, i), c.sidecar));
        if (!c.exiftoolArgs.isEmpty()) ASSERT_TRUE(exiftool(QStringList(c.exiftoolArgs) << sidecarPath(folder, i)));
        before.insert(i, Fixtures::readBytes(sidecarPath(folder, i)));
    }

    App app;
    ASSERT_TRUE(openAndWaitPastTheSaveDelay(app, clock, folder, int(cases.size())));
    for (int i = 1; i <= cases.size(); ++i) {
        SCOPED_TRACE(cases[i - 1].what);
        expectShown(app, i, cases[i - 1].rating, cases[i - 1].label);
        EXPECT_TRUE(unchanged(sidecarPath(folder, i), before.value(i)));
    }

    // The user rates the photo with the foreign label and the rejected one, and clears the
    // exiftool one's label: only those marks are written.
    const int foreign = 7, rejected = 6, written = 9;
    app.press(baseForeignMarks(foreign), Qt::Key_3);
    app.press(baseForeignMarks(rejected), Qt::Key_2);
    app.press(baseForeignMarks(written), Qt::Key_6);  // its label is red: the same key clears it
    // Sidecars are read only once the marks settled: time moves meanwhile.
    ASSERT_TRUE(waitMovingTime(clock, [&] { return app.parts->marksSettled() && exiftoolMarks(sidecarPath(folder, foreign)).first == QStringLiteral("3"); }));
    ASSERT_TRUE(settle(app, clock));
    EXPECT_EQ(exiftoolMarks(sidecarPath(folder, foreign)), qMakePair(QStringLiteral("3"), QStringLiteral("Rot")));
    EXPECT_EQ(exiftoolMarks(sidecarPath(folder, rejected)), qMakePair(QStringLiteral("2"), QStringLiteral("Yellow")));
    EXPECT_EQ(exiftoolMarks(sidecarPath(folder, written)), qMakePair(QStringLiteral("5"), QStringLiteral("-")));
    for (int i : {1, 2, 3, 4, 5, 8}) EXPECT_TRUE(unchanged(sidecarPath(folder, i), before.value(i))) << cases[i - 1].what;
    app.quit();
}

// The application saved 4 stars and green; another program changed the sidecars afterwards. A
// sidecar that holds otherwise than the application wrote wins for what it changed, and a rating
// it dropped is gone, also where its file's time was set back before the application's save.
TEST(ForeignMarks, AnotherProgramsNewerSidecarWinsAndAnOlderOneIsBroughtInLine) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    ManualClock clock;
    ScopedClock scoped(clock);
    struct Case {
        const char* what;
        QStringList exiftoolArgs;
        bool older;
        int rating;
        ColorLabel label;
        QPair<QString, QString> sidecarAfter;  // exiftool's reading; empty: as the other program left it
    };
    const QList<Case> cases{
        {"newer rating and label", {QStringLiteral("-XMP:Rating=2"), QStringLiteral("-XMP:Label=Yellow")}, false, 2,
         ColorLabel::yellow, {}},
        {"newer label, rating removed", {QStringLiteral("-XMP:Rating="), QStringLiteral("-XMP:Label=Yellow")}, false, 0,
         ColorLabel::yellow, {}},
        {"time set back before the application's save", {QStringLiteral("-XMP:Rating=2"), QStringLiteral("-XMP:Label=Yellow")},
         true, 2, ColorLabel::yellow, {}},
        {"time set back, label changed", {QStringLiteral("-XMP:Label=Blue")}, true, 4, ColorLabel::blue, {}},
    };
    QTemporaryDir dir;
    const QString folder = makeShoot(dir.path(), int(cases.size()));
    {
        App app;
        ASSERT_TRUE(openAndWaitPastTheSaveDelay(app, clock, folder, int(cases.size())));
        for (int i = 1; i <= cases.size(); ++i) {
            app.press(baseForeignMarks(i), Qt::Key_4);
            app.press(baseForeignMarks(i), Qt::Key_8);
        }
        // Sidecars are read only once the marks settled: time moves meanwhile.
        ASSERT_TRUE(waitMovingTime(clock, [&] { return app.parts->marksSettled() && exiftoolMarks(sidecarPath(folder, int(cases.size()))).second == QStringLiteral("Green"); }));
        ASSERT_TRUE(settle(app, clock));
        app.quit();
    }
    QHash<int, QByteArray> before;
    for (int i = 1; i <= cases.size(); ++i) {
        QStringList args{QStringLiteral("-overwrite_original")};
        ASSERT_TRUE(exiftool(args << cases[i - 1].exiftoolArgs << sidecarPath(folder, i)));
        if (cases[i - 1].older) setModified(sidecarPath(folder, i), QDateTime::currentDateTime().addSecs(-3600));
        before.insert(i, Fixtures::readBytes(sidecarPath(folder, i)));
    }

    App app;
    ASSERT_TRUE(openAndWaitPastTheSaveDelay(app, clock, folder, int(cases.size())));
    for (int i = 1; i <= cases.size(); ++i) {
        const Case& c = cases[i - 1];
        SCOPED_TRACE(c.what);
        expectShown(app, i, c.rating, c.label);
        if (c.sidecarAfter.first.isEmpty()) EXPECT_TRUE(unchanged(sidecarPath(folder, i), before.value(i)));
        else EXPECT_EQ(exiftoolMarks(sidecarPath(folder, i)), c.sidecarAfter);
        // The opening writes nothing: the application's own stores keep what it saved.
        EXPECT_EQ(settingsMember(StoredMarks::ratingsKey, folder).value(baseForeignMarks(i)).toInt(), 4);
        EXPECT_EQ(settingsMember(StoredMarks::labelsKey, folder).value(baseForeignMarks(i)).toString(), rawValue(ColorLabel::green));
        const QJsonObject file = selectionFileForeignMarks(folder);
        EXPECT_EQ(file.value(QStringLiteral("ratings")).toObject().value(baseForeignMarks(i)).toInt(), 4);
        EXPECT_EQ(file.value(QStringLiteral("colorLabels")).toObject().value(baseForeignMarks(i)).toString(), rawValue(ColorLabel::green));
    }
    app.quit();
}

// The folder's selection file cannot be read, or only in part, and the settings know nothing of
// the folder (a new machine, lost settings): the sidecars' marks are shown and stay. The first
// save keeps the unreadable file aside, unchanged, before it writes a new one.
TEST(ForeignMarks, AnUnreadableSelectionFileIsKeptAsideAndNoMarkIsLost) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    ManualClock clock;
    ScopedClock scoped(clock);
    enum class Kind { malformed, nested, huge, fifo, device, missing };
    struct Case {
        const char* what;
        Kind kind;
    };
    const QList<Case> cases{
        {"malformed (cut short)", Kind::malformed}, {"nested 100,000 deep", Kind::nested}, {"over 32 MiB", Kind::huge},
        {"a FIFO", Kind::fifo}, {"a link to /dev/zero", Kind::device}, {"missing", Kind::missing},
    };
    App app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = makeShoot(dir.path(), 3);
        ASSERT_TRUE(XMPService::writeRating(photoPath(folder, 1), 4, QStringLiteral("Green"), false));
        ASSERT_TRUE(XMPService::writeRating(photoPath(folder, 2), 0, QStringLiteral("Purple"), false));
        const QByteArray sidecar1 = Fixtures::readBytes(sidecarPath(folder, 1));
        const QByteArray sidecar2 = Fixtures::readBytes(sidecarPath(folder, 2));
        const QString file = SelectionBackupFile::filePath(folder);
        const QByteArray cut = R"({"colorLabels":{"IMG_0002":"보라"},"ratings":{"IMG_0001":4,"IMG_0002")";
        switch (c.kind) {
        case Kind::malformed: ASSERT_TRUE(Fixtures::writeText(file, cut)); break;
        case Kind::nested:
            ASSERT_TRUE(Fixtures::writeText(file, R"({"ratings":{"IMG_0001":4},"x":)" + QByteArray(100000, '[')));
            break;
        case Kind::huge:
            ASSERT_TRUE(Fixtures::writeText(file, R"({"ratings":{"IMG_0001":4})" + QByteArray(33 * 1024 * 1024, ' ') + "}"));
            break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); break;
        case Kind::device: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file)); break;
        case Kind::missing: break;
        }
        struct stat original {};
        ::lstat(QFile::encodeName(file).constData(), &original);

        ASSERT_TRUE(openAndWaitPastTheSaveDelay(app, clock, folder, 3));
        expectShown(app, 1, 4, ColorLabel::green);
        expectShown(app, 2, 0, ColorLabel::purple);
        EXPECT_TRUE(unchanged(sidecarPath(folder, 1), sidecar1));
        EXPECT_TRUE(unchanged(sidecarPath(folder, 2), sidecar2));

        // A mark of the user's: saved with the others, the old file kept aside as it was.
        app.press(baseForeignMarks(3), Qt::Key_5);
        // Sidecars are read only once the marks settled: time moves meanwhile.
        ASSERT_TRUE(waitMovingTime(clock, [&] { return app.parts->marksSettled() && exiftoolMarks(sidecarPath(folder, 3)).first == QStringLiteral("5"); }));
        ASSERT_TRUE(settle(app, clock));
        EXPECT_TRUE(unchanged(sidecarPath(folder, 1), sidecar1));
        EXPECT_TRUE(unchanged(sidecarPath(folder, 2), sidecar2));
        const QJsonObject saved = selectionFileForeignMarks(folder);
        const auto text = [&](const char* member) {
            return QString::fromUtf8(QJsonDocument(saved.value(QString::fromLatin1(member)).toObject()).toJson(QJsonDocument::Compact));
        };
        EXPECT_EQ(text("ratings"), QStringLiteral(R"({"IMG_0001":4,"IMG_0003":5})"));
        EXPECT_EQ(text("colorLabels"), QStringLiteral(R"({"IMG_0001":"초록","IMG_0002":"보라"})"));
        const QStringList aside = setAside(folder);
        if (c.kind == Kind::missing) {
            EXPECT_TRUE(aside.isEmpty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        struct stat kept {};
        ASSERT_EQ(::lstat(QFile::encodeName(QDir(folder).filePath(aside.first())).constData(), &kept), 0);
        EXPECT_EQ(kept.st_mode & S_IFMT, original.st_mode & S_IFMT);
        EXPECT_EQ(kept.st_size, original.st_size);
    }
    app.quit();
}
