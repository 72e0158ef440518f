// One card file into the backup: mirrored paths, nothing earlier destroyed or skipped by name
// alone, copies proved by their contents, and only regular files taken.
#include "card-backup/BackupCopyEngine.h"
#include "support/SetupTools.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

using Outcome = BackupCopyEngine::Outcome;

QByteArray bytes(int size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 31 + (i >> 9));
    return b;
}

void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in the folder tree, hidden names included (no temporary file may stay behind).
QStringList allFiles(const QString& root) {
    QStringList out;
    for (const QFileInfo& i : QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (i.isDir()) {
            for (const QString& sub : allFiles(i.filePath())) out << i.fileName() + QLatin1Char('/') + sub;
        } else {
            out << i.fileName();
        }
    }
    return out;
}

}  // namespace

TEST(BackupCopyEngine, MirrorsTheFoldersBelowDCIM) {
    struct Case {
        QString source, volume, destination;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"/media/me/CARD/DCIM/100CANON/IMG_0001.CR3", "/media/me/CARD", "/Backup", QString("/Backup/100CANON/IMG_0001.CR3")},
        {"/media/me/CARD/DCIM/IMG_0002.JPG", "/media/me/CARD/", "/Backup/", QString("/Backup/IMG_0002.JPG")},
        // "DCIM" deeper down is a plain folder name, not the card's.
        {"/media/me/CARD/DCIM/100/DCIM/x.jpg", "/media/me/CARD", "/B", QString("/B/100/DCIM/x.jpg")},
        {"/media/me/CARD/MISC/a.jpg", "/media/me/CARD", "/B", std::nullopt},
        {"/media/me/CARD/DCIM", "/media/me/CARD", "/B", std::nullopt},
        {"/media/me/CARD2/DCIM/a.jpg", "/media/me/CARD", "/B", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupCopyEngine::destinationFor(c.source, c.volume, c.destination), c.expected) << c.source.toStdString();

    EXPECT_EQ(BackupCopyEngine::numberedName("/b/IMG_0001.CR3", 1), "/b/IMG_0001_1.CR3");
    EXPECT_EQ(BackupCopyEngine::numberedName("/b/a.b.jpg", 12), "/b/a.b_12.jpg");
    EXPECT_EQ(BackupCopyEngine::numberedName("/b/README", 2), "/b/README_2");
}

TEST(BackupCopyEngine, CopiesWithContentModeAndTimesAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString source = dir.filePath("card/DCIM/100/IMG_0001.CR3");
    const QByteArray data = bytes(3 * 1024 * 1024 + 17, 'a');
    write(source, data);
    ::chmod(QFile::encodeName(source).constData(), 0640);
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1700000000);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    BackupCopyEngine engine;
    const QString target = dir.filePath("backup/100/IMG_0001.CR3");
    const auto r = engine.backupFile(source, target);
    engine.syncFolders();
    EXPECT_EQ(r.outcome, Outcome::copied);
    EXPECT_EQ(r.destination, target);
    EXPECT_EQ(r.size, data.size());
    EXPECT_EQ(read(target), data);
    EXPECT_EQ(QFileInfo(target).lastModified(), mtime);
    // The card's own read-only and private bits, within the umask.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640 & AtomicFile::newFileMode());
    EXPECT_EQ(allFiles(dir.filePath("backup")), QStringList{"100/IMG_0001.CR3"});
}

TEST(BackupCopyEngine, NeverDestroysOrSkipsAnEarlierBackupByNameAlone) {
    QTemporaryDir dir;
    const QString target = dir.filePath("backup/IMG_0001.CR3");
    const QByteArray cardA = bytes(40000, 'A');
    const QByteArray cardB = bytes(40000, 'B');  // same name, same size, other photo
    const QByteArray cardC = bytes(12345, 'C');  // same name, other size
    write(target, cardA);
    const ino_t inode = inodeOf(target);

    struct Step {
        QByteArray source;
        Outcome outcome;
        QString destination;
    };
    const QList<Step> steps{
        {cardA, Outcome::alreadyThere, "IMG_0001.CR3"},
        {cardB, Outcome::copied, "IMG_0001_1.CR3"},
        {cardB, Outcome::alreadyThere, "IMG_0001_1.CR3"},  // a second run of card B copies nothing
        {cardC, Outcome::copied, "IMG_0001_2.CR3"},
    };
    BackupCopyEngine engine;
    for (const Step& step : steps) {
        const QString source = dir.filePath("card/DCIM/IMG_0001.CR3");
        QFile::remove(source);
        write(source, step.source);
        const auto r = engine.backupFile(source, target);
        EXPECT_EQ(r.outcome, step.outcome);
        EXPECT_EQ(QFileInfo(r.destination).fileName(), step.destination);
        EXPECT_EQ(read(r.destination), step.source);
    }
    EXPECT_EQ(read(target), cardA);
    EXPECT_EQ(inodeOf(target), inode);
    EXPECT_EQ(allFiles(dir.filePath("backup")), (QStringList{"IMG_0001.CR3", "IMG_0001_1.CR3", "IMG_0001_2.CR3"}));
}

TEST(BackupCopyEngine, ACorruptedCopyIsDetectedAndNeverNamed) {
    QTemporaryDir dir;
    const QString source = dir.filePath("card/DCIM/IMG_0007.JPG");
    const QByteArray data = bytes(200000, 'x');
    write(source, data);
    const QString target = dir.filePath("backup/IMG_0007.JPG");

    // One bit flipped in the written copy, at every attempt or only at the first.
    for (int corruptUpTo : {BackupCopyEngine::kAttempts, 1}) {
        QList<int> attempts;
        BackupCopyEngine::Hooks hooks;
        hooks.beforeVerify = [&](const QString&, const QString& temp, int attempt) {
            attempts << attempt;
            if (attempt > corruptUpTo) return;
            QFile f(temp);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(1000);
            char c = 0;
            f.getChar(&c);
            f.seek(1000);
            f.putChar(char(c ^ 0x10));
        };
        BackupCopyEngine engine(hooks);
        const auto r = engine.backupFile(source, target);
        if (corruptUpTo == BackupCopyEngine::kAttempts) {
            EXPECT_EQ(r.outcome, Outcome::failed);
            EXPECT_EQ(r.reason, "백업 사본이 원본과 다릅니다 (검증 실패)");
            EXPECT_EQ(attempts, (QList<int>{1, 2, 3}));
            EXPECT_TRUE(allFiles(dir.filePath("backup")).isEmpty());
        } else {
            EXPECT_EQ(r.outcome, Outcome::copied);
            EXPECT_EQ(attempts, (QList<int>{1, 2}));
            EXPECT_EQ(read(target), data);
            EXPECT_EQ(allFiles(dir.filePath("backup")), QStringList{"IMG_0007.JPG"});
        }
    }
}

TEST(BackupCopyEngine, EmptySourcesLinksAndSpecialFilesAreListedAndTouchNothing) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("card/DCIM/IMG_0000.JPG");
    write(empty, {});
    const QString target = dir.filePath("backup/IMG_0000.JPG");
    write(target, "earlier backup");
    write(dir.filePath("outside/secret.jpg"), "not on the card");
    const QString link = dir.filePath("card/DCIM/LINK.JPG");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("outside/secret.jpg")).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = dir.filePath("card/DCIM/PIPE.JPG");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    BackupCopyEngine engine;
    const auto e = engine.backupFile(empty, target);
    EXPECT_EQ(e.outcome, Outcome::failed);
    EXPECT_EQ(e.reason, "빈 파일 (카드를 읽지 못했을 수 있습니다)");
    EXPECT_EQ(read(target), "earlier backup");
    for (const QString& special : {link, fifo}) {
        const auto r = engine.backupFile(special, dir.filePath("backup/") + QFileInfo(special).fileName());
        EXPECT_EQ(r.outcome, Outcome::failed);
        EXPECT_EQ(r.reason, "일반 파일이 아닙니다");
    }
    EXPECT_EQ(allFiles(dir.filePath("backup")), QStringList{"IMG_0000.JPG"});
    // A vanished source fails too.
    EXPECT_EQ(engine.backupFile(dir.filePath("card/DCIM/GONE.JPG"), dir.filePath("backup/GONE.JPG")).outcome, Outcome::failed);
}

TEST(BackupCopyEngine, CopiesAcrossFileSystemsThroughTheHashedLoop) {
    // A card and a disk are two file systems: the bytes go through the read/write loop.
    struct statfs shm {};
    REQUIRE_POSSIBLE(::statfs("/dev/shm", &shm) == 0 && ::access("/dev/shm", W_OK) == 0, "a second file system (/dev/shm)");
    QTemporaryDir card(QStringLiteral("/dev/shm/korvanel-card-XXXXXX"));
    QTemporaryDir disk;
    ASSERT_TRUE(card.isValid());
    const QString source = card.filePath("DCIM/100/MVI_0001.MP4");
    const QByteArray data = bytes(17 * 1024 * 1024 + 5, 'v');  // more than one 16 MiB chunk
    write(source, data);
    BackupCopyEngine engine;
    const auto r = engine.backupFile(source, disk.filePath("100/MVI_0001.MP4"));
    EXPECT_EQ(r.outcome, Outcome::copied);
    EXPECT_EQ(read(r.destination), data);
}
