// Marks that wait in the application because their folder could not be written (a locked card),
// or that a crash left in the journal, follow the folder's photos through the shipped binary: a
// card mounted again at another place shows and saves them, another card mounted where it was
// shows none of them, and a folder renamed after a crash gets its marks back. Every store is read
// back: the window, the selection files, the sidecars (exiftool) and the journal.
#include "AppProcess.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The list is the open folder's (not the one before it) and nothing of its marks waits.
bool settledWaiting(const QJsonObject& s) {
    return s.value(QStringLiteral("settled")).toBool() &&
           s.value(QStringLiteral("listFolder")).toString() == s.value(QStringLiteral("folder")).toString();
}

bool savedWaiting(const QJsonObject& s) {
    return settledWaiting(s) && s.value(QStringLiteral("marksSaved")).toDouble() >= s.value(QStringLiteral("marksMade")).toDouble();
}

QMap<QString, WindowMarks> shownWaiting(const QJsonObject& s) {
    return AppProcess::marksOf(s, AppProcess::By::base);
}

QStringList sidecarsWaiting(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.xmp"), QStringLiteral("*.XMP")}, QDir::Files);
}

// `from` seen at `at` as well (a bind mount: the same files, as a card's are wherever it is
// mounted), read-only when asked; taken away with the object.
class WaitingMount {
public:
    WaitingMount(const QString& from, const QString& at, bool readOnly) : at_(QFile::encodeName(at)) {
        QDir().mkpath(at);
        mounted_ = ::geteuid() == 0 && ::mount(QFile::encodeName(from).constData(), at_.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && readOnly)
            readOnly_ = ::mount(nullptr, at_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~WaitingMount() { unmount(); }
    WaitingMount(const WaitingMount&) = delete;
    WaitingMount& operator=(const WaitingMount&) = delete;
    bool mounted(bool readOnly = false) const { return mounted_ && readOnly_ == readOnly; }
    void unmount() {
        if (mounted_) ::umount2(at_.constData(), MNT_DETACH);
        mounted_ = false;
    }

private:
    QByteArray at_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

QString makeWaitingCard(const QString& card, QSize pictures) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = pictures;
    Fixtures::makeFolder(card + QStringLiteral("/DCIM"), spec);
    return card;
}

} // namespace

// Card one, locked, is marked at …/EOS_DIGITAL/DCIM: the marks wait in the application. A copy
// made off it with the files' times shows them too. Later a second card of the same label takes
// …/EOS_DIGITAL and card one comes at …/EOS_DIGITAL1. The second card shows none of card one's
// marks and gets none written; card one shows them at its new place and they are written into
// its selection file and sidecars.
TEST(WaitingMarks, ALockedCardsMarksFollowItToAnotherMountAndNoOtherCardTakesThem) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    AppProcess app;
    const QString one = makeWaitingCard(app.path("cards") + QStringLiteral("/one"), QSize(64, 48));
    const QString two = makeWaitingCard(app.path("cards") + QStringLiteral("/two"), QSize(72, 40));
    const QString media = app.path("media");
    const QString first = media + QStringLiteral("/EOS_DIGITAL/DCIM"), second = media + QStringLiteral("/EOS_DIGITAL1/DCIM");
    const QMap<QString, WindowMarks> marked{{QStringLiteral("IMG_0001"), {4, {}}},
                                            {QStringLiteral("IMG_0002"), {0, QStringLiteral("노랑")}},
                                            {QStringLiteral("IMG_0003"), {}}};
    {
        WaitingMount locked(one, media + QStringLiteral("/EOS_DIGITAL"), true);
        if (!locked.mounted(true)) GTEST_SKIP() << "mounting a card is not permitted here";
        app.rememberFolder(first, AppProcess::sortedByName());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForFolder(first, 3, savedWaiting));
        ASSERT_TRUE(app.command("key 4").startsWith("ok IMG_0001.JPG 4"));
        ASSERT_TRUE(app.command("key Right").startsWith("ok IMG_0002.JPG"));
        ASSERT_TRUE(app.command("key 7").startsWith("ok IMG_0002.JPG 0 노랑"));
        ASSERT_TRUE(app.waitForState(savedWaiting));
        ASSERT_TRUE(sidecarsWaiting(one + QStringLiteral("/DCIM")).isEmpty());
        // Copied off the card with its files' times while the card is still in: the copy shows
        // the marks too, and they are written into it.
        const QString copy = app.path("imported");
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), first, copy}), 0);
        ASSERT_EQ(app.command("open " + copy.toUtf8()), "ok");
        EXPECT_TRUE(app.waitForFolder(copy, 3, [&](const QJsonObject& s) { return savedWaiting(s) && shownWaiting(s) == marked; }))
            << "IMG_0001 " << shownWaiting(app.state()).value(QStringLiteral("IMG_0001"));
        EXPECT_EQ(ExifTool::sidecarMarks(copy).value(QStringLiteral("IMG_0001")), (ExifTool::SidecarMarks{4, {}}));
        app.kill();
    }
    WaitingMount other(two, media + QStringLiteral("/EOS_DIGITAL"), false);
    WaitingMount again(one, media + QStringLiteral("/EOS_DIGITAL1"), false);
    ASSERT_TRUE(other.mounted() && again.mounted());

    const QMap<QString, WindowMarks> none{{QStringLiteral("IMG_0001"), {}}, {QStringLiteral("IMG_0002"), {}}, {QStringLiteral("IMG_0003"), {}}};
    ASSERT_TRUE(app.start());
    ASSERT_EQ(app.command("open " + first.toUtf8()), "ok");
    ASSERT_TRUE(app.waitForFolder(first, 3, settledWaiting));
    EXPECT_EQ(shownWaiting(app.state()), none);

    ASSERT_EQ(app.command("open " + second.toUtf8()), "ok");
    EXPECT_TRUE(app.waitForFolder(second, 3, [&](const QJsonObject& s) { return savedWaiting(s) && shownWaiting(s) == marked; }))
        << "IMG_0001 " << shownWaiting(app.state()).value(QStringLiteral("IMG_0001")) << ", IMG_0002 "
        << shownWaiting(app.state()).value(QStringLiteral("IMG_0002"));
    // Back on the second card: still nothing of card one's.
    ASSERT_EQ(app.command("open " + first.toUtf8()), "ok");
    ASSERT_TRUE(app.waitForFolder(first, 3, settledWaiting));
    EXPECT_EQ(shownWaiting(app.state()), none);
    app.kill();

    const QMap<QString, ExifTool::SidecarMarks> sidecars = ExifTool::sidecarMarks(one + QStringLiteral("/DCIM"));
    EXPECT_EQ(sidecars.value(QStringLiteral("IMG_0001")), (ExifTool::SidecarMarks{4, {}}));
    EXPECT_EQ(sidecars.value(QStringLiteral("IMG_0002")), (ExifTool::SidecarMarks{0, QStringLiteral("Yellow")}));
    const auto file = SelectionBackupFile::read(one + QStringLiteral("/DCIM"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ratings.value(QStringLiteral("IMG_0001")), 4);
    EXPECT_EQ(file->colorLabels.value(QStringLiteral("IMG_0002")), QStringLiteral("노랑"));
    EXPECT_TRUE(sidecarsWaiting(two + QStringLiteral("/DCIM")).isEmpty());
    const auto onTwo = SelectionBackupFile::read(two + QStringLiteral("/DCIM")).value_or(SelectionBackupFile::Marks{});
    EXPECT_TRUE(onTwo.isEmpty());
}

// Marks made on a folder and left in the journal by a crash come back after the folder was
// renamed while the application was closed, and are written into its stores.
TEST(WaitingMarks, MarksACrashLeftComeBackAfterTheFolderIsRenamed) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    AppProcess app;
    const QString folder = app.path("shoot"), renamed = app.path("shoot-selected");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(folder, spec);
    app.rememberFolder(folder, AppProcess::sortedByName());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForFolder(folder, 3, savedWaiting));
    ASSERT_TRUE(app.command("key 3").startsWith("ok IMG_0001.JPG 3"));
    ASSERT_TRUE(app.command("key space").startsWith("ok IMG_0001.JPG"));
    app.kill();
    ASSERT_TRUE(QDir().rename(folder, renamed));

    app.rememberFolder(renamed, AppProcess::sortedByName());
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.waitForFolder(renamed, 3, [](const QJsonObject& s) {
        return savedWaiting(s) && shownWaiting(s).value(QStringLiteral("IMG_0001")) == WindowMarks{5, {}};
    })) << shownWaiting(app.state()).value(QStringLiteral("IMG_0001"));
    app.kill();
    EXPECT_EQ(ExifTool::sidecarMarks(renamed).value(QStringLiteral("IMG_0001")).rating, 5);
    EXPECT_EQ(SelectionBackupFile::read(renamed).value_or(SelectionBackupFile::Marks{}).ratings.value(QStringLiteral("IMG_0001")), 5);
    EXPECT_TRUE(QDir(app.path("data") + QStringLiteral("/Korvanel/marks-journal")).entryList(QDir::Files).isEmpty());
}
