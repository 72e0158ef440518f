#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writePlain(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Injects `error` at the `nth` call (1-based) of `step`.
struct Fault {
    AtomicFile::Step step;
    int error;
    int nth = 1;
};

class AtomicFileTest : public ::testing::Test {
protected:
    void TearDown() override { AtomicFile::setFaultHookForTesting({}); }
    void inject(const Fault& fault) {
        auto calls = std::make_shared<int>(0);
        AtomicFile::setFaultHookForTesting([fault, calls](AtomicFile::Step step, const QString&) {
            if (step != fault.step) return 0;
            return ++*calls == fault.nth ? fault.error : 0;
        });
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesTheContentsAndKeepsTheModeOfTheFileItReplaces) {
    const QString path = dir.filePath("settings.json");
    writePlain(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const AtomicFile::Result r = AtomicFile::write(path, "new contents");
    ASSERT_TRUE(r.ok()) << qPrintable(r.errorString());
    EXPECT_EQ(readAll(path), "new contents");
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_EQ(entries(dir.path()), QStringList{"settings.json"});  // no temporary file left

    // An exact mode wins over the old file's; a new file gets it too.
    ASSERT_TRUE(AtomicFile::write(path, "private", {.mode = 0600}).ok());
    EXPECT_EQ(modeOf(path), mode_t(0600));
    ASSERT_TRUE(AtomicFile::write(dir.filePath("fresh"), "x", {.mode = 0600}).ok());
    EXPECT_EQ(modeOf(dir.filePath("fresh")), mode_t(0600));
}

// Every failing step, on a file that exists and on one that does not yet: the old file is left
// exactly as it was, nothing else appears in the folder, and the caller hears the error.
TEST_F(AtomicFileTest, AnyFailingStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
    using S = AtomicFile::Step;
    const Fault faults[] = {
        {S::create, ENOSPC}, {S::write, ENOSPC},     {S::write, EIO}, {S::write, ENOSPC, 2},
        {S::sync, EIO},      {S::sync, ENOSPC},      {S::flush, EIO}, {S::flush, EDQUOT},
        {S::rename, EIO},    {S::rename, EXDEV},
    };
    const QByteArray good = "{\"ratings\":{\"A\":5}}";
    const QByteArray big(3 << 20, 'x');
    for (const Fault& fault : faults) {
        SCOPED_TRACE(testing::Message() << "step " << int(fault.step) << " errno " << fault.error << " call "
                                        << fault.nth);
        QTemporaryDir folder;
        const QString existing = folder.filePath("existing.json");
        writePlain(existing, good);
        ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
        // Two write calls, so that "the second write" exists.
        const auto attempt = [&](const QString& path) {
            AtomicFile::Transaction t(path);
            if (t.open()) {
                t.write(big.constData(), 1 << 20);
                t.write(big.constData() + (1 << 20), big.size() - (1 << 20));
            }
            return t.commit();
        };
        inject(fault);
        const AtomicFile::Result r = attempt(existing);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, fault.error);
        EXPECT_EQ(r.step, fault.step);
        EXPECT_EQ(r.noSpace(), fault.error == ENOSPC || fault.error == EDQUOT);
        EXPECT_EQ(readAll(existing), good);
        EXPECT_EQ(modeOf(existing), mode_t(0644));
        EXPECT_EQ(entries(folder.path()), QStringList{"existing.json"});

        inject(fault);
        const QString fresh = folder.filePath("fresh.xmp");
        EXPECT_FALSE(attempt(fresh).ok());
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(entries(folder.path()), QStringList{"existing.json"});
    }
}

TEST_F(AtomicFileTest, FollowsALinkAndNeverReplacesAFolderOrAPipe) {
    const QString target = dir.filePath("real.json");
    writePlain(target, "old");
    const QString link = dir.filePath("link.json");
    ASSERT_TRUE(QFile::link("real.json", link));
    ASSERT_TRUE(AtomicFile::write(link, "through the link").ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), "through the link");

    const QString fifo = dir.filePath("pipe.xmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xmp"));
    for (const QString& name : {fifo, dir.filePath("folder.xmp")}) {
        EXPECT_FALSE(AtomicFile::write(name, "x").ok()) << qPrintable(name);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.xmp")).isDir());
}

TEST_F(AtomicFileTest, ALibraryMayEditTheTemporaryFileBeforeItTakesThePlace) {
    const QString path = dir.filePath("photo.jpg");
    writePlain(path, "original");
    AtomicFile::Transaction t(path);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.write("copy"));
    ASSERT_TRUE(t.closeForEditing());
    EXPECT_EQ(readAll(path), "original");
    writePlain(t.tempPath(), "edited copy");
    ASSERT_TRUE(t.commit().ok());
    EXPECT_EQ(readAll(path), "edited copy");
    EXPECT_EQ(entries(dir.path()), QStringList{"photo.jpg"});

    // Dropped without commit: the temporary file goes, the target stays.
    {
        AtomicFile::Transaction dropped(path);
        ASSERT_TRUE(dropped.open());
        dropped.write("half");
    }
    EXPECT_EQ(readAll(path), "edited copy");
    EXPECT_EQ(entries(dir.path()), QStringList{"photo.jpg"});
}

// Every temporary file of ours carries the mark, also the short form a long name gets, so the
// sweep of a photo folder finds it; there, names without the mark are not ours (another
// program's ".thesis.docx.Xy78Zw.tmp", or our own older name that looks the same), while in the
// application's own folders the older names are ours too.
TEST_F(AtomicFileTest, OurTemporariesCarryTheMarkAndAPhotoFolderKeepsEveryOtherName) {
    using AtomicFile::Place;
    AtomicFile::Transaction write(dir.filePath("IMG_0001.xmp"));
    ASSERT_TRUE(write.open());
    QString copy, longCopy;
    for (auto [target, path] : {std::pair{dir.filePath("IMG_0001.JPG"), &copy},
                                std::pair{dir.filePath(QString(245, QLatin1Char('a')) + ".JPG"), &longCopy}}) {
        const int fd = AtomicFile::createTemporary(target, *path);
        ASSERT_GE(fd, 0) << qPrintable(qt_error_string(errno));
        ::close(fd);
        EXPECT_EQ(modeOf(*path), 0600u);
    }
    const QString written = QFileInfo(write.tempPath()).fileName();
    EXPECT_TRUE(written.startsWith(".IMG_0001.xmp.korvanel-") && written.endsWith(".tmp")) << written.toStdString();
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(".IMG_0001.JPG.korvanel-")) << copy.toStdString();
    EXPECT_TRUE(QFileInfo(longCopy).fileName().startsWith(".korvanel-")) << longCopy.toStdString();
    for (const QString& path : {write.tempPath(), copy, longCopy})
        EXPECT_TRUE(AtomicFile::isTemporaryName(QFileInfo(path).fileName(), Place::shared)) << path.toStdString();

    const struct {
        const char* name;
        bool shared, own;
    } names[] = {
        {".thesis.docx.Xy78Zw.tmp", false, true},
        {".movie.mkv.a1B2c3.part", false, true},
        {".IMG_0001.xmp.Ab3dE9.tmp", false, true},
        {"..korvanel_selection.json.x9Y8z7.tmp", true, true},
        {".IMG_0001.JPG.korvanel-3w5e7r9t1y.jpg", true, true},
        {".korvanel-tether-0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b.part", true, true},
        {"IMG_0001.xmp.korvanel-Ab3dE9.tmp", false, false},
        {".notes.korvanel.tmp", false, false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(AtomicFile::isTemporaryName(QString::fromLatin1(n.name), Place::shared), n.shared) << n.name;
        EXPECT_EQ(AtomicFile::isTemporaryName(QString::fromLatin1(n.name), Place::own), n.own) << n.name;
    }
}

// A test's hook refers to the test's own variables: a write that began while it was set, on a
// thread the test does not wait for, must not call it once it is removed.
TEST_F(AtomicFileTest, ARemovedHookIsNotCalledByAWriteBegunBeforeItWasRemoved) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    AtomicFile::setFaultHookForTesting([calls](AtomicFile::Step, const QString&) {
        ++*calls;
        return 0;
    });
    const QString path = dir.filePath("a.json");
    {
        AtomicFile::Transaction begun(path);
        AtomicFile::setFaultHookForTesting({});
        ASSERT_TRUE(begun.open());
        ASSERT_TRUE(begun.write("late"));
        ASSERT_TRUE(begun.commit().ok());
    }
    EXPECT_EQ(calls->load(), 0);
    EXPECT_EQ(readAll(path), "late");
}

// A full disk is announced once while it lasts; a successful save of the person's data re-arms
// it. Cache writes never announce.
TEST_F(AtomicFileTest, AFullDiskIsAnnouncedOnceUntilASaveSucceeds) {
    int announced = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        AtomicFile::diskFullNotification, Delivery::Direct, [&](const Notification&) { ++announced; });
    const QString path = dir.filePath("a.json");
    ASSERT_TRUE(AtomicFile::write(path, "ok").ok());  // starts armed whatever ran before

    AtomicFile::setFaultHookForTesting([](AtomicFile::Step s, const QString&) { return s == AtomicFile::Step::write ? ENOSPC : 0; });
    EXPECT_FALSE(AtomicFile::write(dir.filePath("cache.jpg"), "x", {.userData = false, .durable = false}).ok());
    EXPECT_EQ(announced, 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(AtomicFile::write(path, "full").ok());
    EXPECT_EQ(announced, 1);
    AtomicFile::setFaultHookForTesting({});
    ASSERT_TRUE(AtomicFile::write(path, "ok again").ok());
    AtomicFile::setFaultHookForTesting([](AtomicFile::Step s, const QString&) { return s == AtomicFile::Step::sync ? ENOSPC : 0; });
    EXPECT_FALSE(AtomicFile::write(path, "full again").ok());
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(readAll(path), "ok again");
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The real thing: a tiny tmpfs that fills up. Needs the right to mount (CI runs as root).
TEST_F(AtomicFileTest, OnARealFullFileSystemTheOldFileSurvives) {
    const QString mountPoint = dir.filePath("tiny");
    // Where mounting is refused, the injected faults above cover the same paths.
    MOUNT_SMALL_DISK(disk, mountPoint, "size=64k,mode=0700");

    const QString path = mountPoint + "/defaults.json";
    const QByteArray good(16 * 1024, 'g');
    ASSERT_TRUE(AtomicFile::write(path, good).ok());
    const AtomicFile::Result r = AtomicFile::write(path, QByteArray(256 * 1024, 'n'));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.noSpace()) << qPrintable(r.errorString());
    EXPECT_EQ(readAll(path), good);
    EXPECT_EQ(entries(mountPoint), QStringList{"defaults.json"});
}
