#include "folders/ZipArchiveService.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

#include <QRandomGenerator>

#include <cerrno>

#include <sys/stat.h>

namespace {

struct Entry {
    QByteArray path;
    QByteArray content;        // regular file unless symlinkTarget is set
    QByteArray symlinkTarget;
    bool directory = false;
};
Entry F(const QByteArray& path, const QByteArray& content) { return Entry{path, content, {}, false}; }
Entry L(const QByteArray& path, const QByteArray& target) { return Entry{path, {}, target, false}; }
Entry D(const QByteArray& path) { return Entry{path, {}, {}, true}; }

void writeZip(const QString& file, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(file).constData()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (!e.symlinkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlinkTarget.constData());
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_size(entry, 0);
        } else if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, e.content.size());
        }
        archive_write_header(a, entry);
        if (!e.content.isEmpty())
            archive_write_data(a, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QStringList unpackFolders(const QString& parent) {
    return QDir(parent).entryList({ZipArchiveService::unpackFolderPrefix() + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QStringList filesBelow(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

// The folder is owner-only; what is in it is made under the umask as any file the photographer
// gets, whatever modes the archive gave (a photo copied out keeps them).
TEST(ZipArchive, UnpacksPhotosWithSubfoldersIntoAPrivateFolder) {
    QTemporaryDir work;
    const QString parent = work.filePath("tmp");
    QDir().mkpath(parent);
    const QString zip = work.filePath("shoot.zip");
    writeZip(zip, {F("A.jpg", "jpeg"), D("day2/"), F("day2/B.CR3", "raw"), F("day3/C.jpg", "jpeg2")});

    struct Umask {
        mode_t before = ::umask(027);
        ~Umask() { ::umask(before); }
    } umask;
    double lastProgress = -1;
    const auto result = ZipArchiveService::unpack(zip, {}, [&](double f) { lastProgress = f; }, {}, parent);
    const auto modeOf = [&](const char* name) {
        struct stat st {};
        return ::stat(QFile::encodeName(result.folder + "/" + name).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    for (const char* file : {"A.jpg", "day2/B.CR3", "day3/C.jpg"})
        EXPECT_EQ(modeOf(file), 0640u) << file;
    for (const char* folder : {"day2", "day3"})
        EXPECT_EQ(modeOf(folder), 0750u) << folder;
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.filesWritten, 3);
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    EXPECT_TRUE(QFileInfo(result.folder).fileName().startsWith("korvanel_zip_"));
    EXPECT_EQ(QFileInfo(result.folder).fileName().size(), QString("korvanel_zip_").size() + 36);
    EXPECT_EQ(filesBelow(result.folder), QStringList({"A.jpg", "day2", "day2/B.CR3", "day3", "day3/C.jpg"}));
    QFile b(result.folder + "/day2/B.CR3");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "raw");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(result.folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Archives that try to write outside the unpack folder: nothing may appear outside it.
TEST(ZipArchive, HostileArchivesWriteNothingOutsideTheFolder) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        ZipArchiveService::Outcome expected;
    };
    QTemporaryDir work;
    const QString parent = work.filePath("tmp");
    const QString outside = work.filePath("outside");
    QDir().mkpath(parent);
    QDir().mkpath(outside);
    const QByteArray absTarget = QFile::encodeName(outside + "/abs_evil.txt");

    const std::vector<Case> cases = {
        {"dot-dot", {F("ok.jpg", "x"), F("../evil.txt", "evil")}, ZipArchiveService::Outcome::unsafeEntry},
        {"nested dot-dot", {F("a/../../evil.txt", "evil")}, ZipArchiveService::Outcome::unsafeEntry},
        {"absolute", {F(absTarget, "evil")}, ZipArchiveService::Outcome::unsafeEntry},
        {"symlink out, then through it",
         {L("link", QFile::encodeName(outside)), F("link/through.txt", "evil"), F("photo.jpg", "x")},
         ZipArchiveService::Outcome::ok},
        {"all at once",
         {L("link2", "../outside"), F("../evil.txt", "evil"), F(absTarget, "evil")},
         ZipArchiveService::Outcome::unsafeEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = work.filePath("hostile.zip");
        QFile::remove(zip);
        writeZip(zip, c.entries);
        const auto result = ZipArchiveService::unpack(zip, {}, {}, {}, parent);
        EXPECT_EQ(result.outcome, c.expected);
        EXPECT_EQ(filesBelow(outside), QStringList());
        EXPECT_FALSE(QFileInfo::exists(work.filePath("evil.txt")));
        EXPECT_EQ(QDir(parent).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
        if (result.ok()) {
            // Links are never created; what came "through" the link is a plain folder inside.
            for (const QString& f : filesBelow(result.folder))
                EXPECT_FALSE(QFileInfo(result.folder + "/" + f).isSymLink()) << f.toStdString();
            EXPECT_TRUE(QFileInfo::exists(result.folder + "/photo.jpg"));
            EXPECT_GE(result.entriesSkipped, 1);
            ZipArchiveService::removeUnpackFolder(result.folder);
        }
        EXPECT_EQ(unpackFolders(parent), QStringList());
    }
}

TEST(ZipArchive, FailuresLeaveNoFolderBehind) {
    QTemporaryDir work;
    const QString parent = work.filePath("tmp");
    QDir().mkpath(parent);
    const QString zip = work.filePath("many.zip");
    writeZip(zip, {F("a.jpg", "1"), F("b.jpg", "2"), F("c.jpg", "3")});
    const QString notZip = work.filePath("photo.zip");
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'z'));
    f.close();
    const QString big = work.filePath("big.zip");
    writeZip(big, {F("big.jpg", QByteArray(10000, 'b'))});

    struct Case {
        const char* name;
        QString archive;
        ZipArchiveService::Limits limits;
        ZipArchiveService::Outcome expected;
    };
    const std::vector<Case> cases = {
        {"not an archive", notZip, {}, ZipArchiveService::Outcome::cannotOpen},
        {"missing file", work.filePath("gone.zip"), {}, ZipArchiveService::Outcome::cannotOpen},
        {"too many entries", zip, {2, 1 << 20}, ZipArchiveService::Outcome::tooLarge},
        {"too many bytes", big, {10, 5000}, ZipArchiveService::Outcome::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ZipArchiveService::unpack(c.archive, c.limits, {}, {}, parent);
        EXPECT_EQ(result.outcome, c.expected);
        EXPECT_TRUE(result.folder.isEmpty());
        EXPECT_EQ(unpackFolders(parent), QStringList());
    }
    // Cancelled before the first entry.
    const auto cancelled = ZipArchiveService::unpack(zip, {}, {}, [] { return true; }, parent);
    EXPECT_EQ(cancelled.outcome, ZipArchiveService::Outcome::cancelled);
    EXPECT_EQ(unpackFolders(parent), QStringList());
}

TEST(ZipArchive, SessionKeepsOnlyTheLastArchiveAndCleansUpAtTheEnd) {
    QTemporaryDir work;
    const QString first = work.filePath("first.zip");
    const QString second = work.filePath("second.zip");
    writeZip(first, {F("one.jpg", "1")});
    writeZip(second, {F("two.jpg", "2")});
    const QString bad = work.filePath("bad.zip");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a zip at all");
    f.close();

    QString firstFolder, secondFolder;
    {
        ZipSession session;
        bool done = false;
        session.open(first, [&](const QString& folder) { firstFolder = folder; done = true; });
        QTRY_VERIFY(done);
        ASSERT_FALSE(firstFolder.isEmpty());
        EXPECT_EQ(session.zipTempDir(), firstFolder);

        done = false;
        session.open(second, [&](const QString& folder) { secondFolder = folder; done = true; });
        QTRY_VERIFY(done);
        ASSERT_FALSE(secondFolder.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(firstFolder));
        EXPECT_TRUE(QFileInfo::exists(secondFolder + "/two.jpg"));
        EXPECT_EQ(session.zipTempDir(), secondFolder);

        // A failed open keeps what was there.
        done = false;
        QString failed = "unset";
        session.open(bad, [&](const QString& folder) { failed = folder; done = true; });
        QTRY_VERIFY(done);
        EXPECT_TRUE(failed.isEmpty());
        EXPECT_EQ(session.zipTempDir(), secondFolder);
        EXPECT_TRUE(QFileInfo::exists(secondFolder));
        EXPECT_EQ(unpackFolders(QFileInfo(secondFolder).path()).size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
}

TEST(ZipArchive, ASupersededOpenLeavesNothingOnDisk) {
    QTemporaryDir work;
    const QString a = work.filePath("a.zip");
    const QString b = work.filePath("b.zip");
    writeZip(a, {F("a.jpg", QByteArray(200000, 'a'))});
    writeZip(b, {F("b.jpg", "b")});
    ZipSession session;
    int calls = 0;
    QString got;
    session.open(a, [&](const QString& folder) { ++calls; got = folder; });
    session.open(b, [&](const QString& folder) { ++calls; got = folder; });
    QTRY_VERIFY(!session.isUnpacking());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(QFileInfo::exists(got + "/b.jpg"));
    EXPECT_EQ(unpackFolders(QFileInfo(got).path()), QStringList({QFileInfo(got).fileName()}));
}

namespace {

QByteArray noise(int bytes) {
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(out.data()), bytes / 4);
    return out;
}

}  // namespace

// A full disk used to give "success" with photos padded with zeros (the write failure arrives as a
// mere warning). Now the archive fails as a whole and nothing of it stays; the free space is also
// checked before and while unpacking, so a full disk is seen before it is filled.
TEST(ZipArchive, AFullDiskFailsTheArchiveAndKeepsNothing) {
    QTemporaryDir work;
    MOUNT_SMALL_DISK(disk, work.filePath("tiny"), "size=1m,mode=0700");
    const QString parent = work.filePath("tiny");
    const QString photos = work.filePath("photos.zip");    // incompressible: 2 MiB on disk too
    writeZip(photos, {F("A.jpg", noise(64 * 1024)), F("B.jpg", noise(2 << 20))});
    const QString zeros = work.filePath("zeros.zip");      // tiny archive, 4 MiB unpacked
    writeZip(zeros, {F("C.jpg", QByteArray(4 << 20, '\0'))});

    struct Case {
        const char* name;
        QString archive;
        ZipArchiveService::Limits limits;
    };
    ZipArchiveService::Limits noCheck;
    noCheck.checkFreeSpace = false;       // reaches the failing write itself
    ZipArchiveService::Limits noMargin;
    noMargin.freeSpaceMargin = 0;
    const Case cases[] = {
        {"failing write", photos, noCheck},
        {"failing write, compressible", zeros, noCheck},
        {"archive larger than the free space", photos, noMargin},
        {"unpacked size over the free space", zeros, noMargin},
        {"the margin", photos, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ZipArchiveService::unpack(c.archive, c.limits, {}, {}, parent);
        EXPECT_EQ(result.outcome, ZipArchiveService::Outcome::noSpace);
        EXPECT_TRUE(result.folder.isEmpty());
        EXPECT_EQ(filesBelow(parent), QStringList());
    }
    // What fits still unpacks.
    const QString small = work.filePath("small.zip");
    writeZip(small, {F("D.jpg", noise(100 * 1024))});
    const auto fits = ZipArchiveService::unpack(small, noMargin, {}, {}, parent);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(QFileInfo(fits.folder + "/D.jpg").size(), 100 * 1024);
}

// Archives unpack on disk in the user's cache, owner-only, not in the RAM-backed runtime folder;
// what a crash left there goes at the next start.
TEST(ZipArchive, UnpacksIntoAnOwnerOnlyCacheFolder) {
    const QString parent = ZipArchiveService::defaultParentDir();
    ASSERT_FALSE(parent.isEmpty());
    EXPECT_TRUE(parent.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + "/"));
    EXPECT_FALSE(parent.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(parent).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_LT(ZipArchiveService::Limits{}.maxTotalBytes, qint64(64) * 1024 * 1024 * 1024);

    QTemporaryDir work;
    const QString zip = work.filePath("a.zip");
    writeZip(zip, {F("a.jpg", "jpeg")});
    const auto result = ZipArchiveService::unpack(zip);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(QFileInfo(result.folder).path(), parent);

    ASSERT_TRUE(QDir(parent).mkdir(ZipArchiveService::unpackFolderPrefix() + "left-by-a-crash"));
    ASSERT_TRUE(QDir(parent).mkdir("someone-elses"));
    ZipArchiveService::removeLeftoverUnpackFolders();
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"someone-elses"});
}
