#include <gtest/gtest.h>
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace {

// Another file of the same size and modification time renamed over `path`: only its inode tells.
bool replaceKeepingSizeAndTime(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = in.readAll();
    bytes[bytes.size() - 1] = bytes.back() == 'x' ? 'y' : 'x';
    const QString other = path + QStringLiteral(".new");
    if (!Fixtures::writeText(other, bytes)) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0) != 0) return false;
    return ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0;
}

}  // namespace

// A record holds only while the path names the very file that failed: any change, removal or
// replacement (even by a copy with the same size and time) gets the file tried again.
TEST(BrokenFiles, ARecordHoldsOnlyForTheFileThatFailed) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> change;
        bool kept;
    };
    const std::vector<Case> cases{
        {"untouched", [](const QString&) { return true; }, true},
        {"removed", [](const QString& p) { return QFile::remove(p); }, false},
        {"rewritten", [](const QString& p) { return Fixtures::writeText(p, "still not a picture, but longer"); }, false},
        {"replaced with the same size and time", replaceKeepingSizeAndTime, false},
    };
    for (const bool damaged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (damaged ? " (damaged)" : " (broken)"));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("IMG_0001.JPG"));
            ASSERT_TRUE(Fixtures::writeText(path, "not a picture"));
            BrokenFiles& files = BrokenFiles::shared();
            damaged ? files.markDamaged(path, FileIdentity::of(path)) : files.markBroken(path, FileIdentity::of(path));
            ASSERT_TRUE(c.change(path));
            const auto reason = damaged ? files.stillDamaged(path) : files.stillBroken(path);
            EXPECT_EQ(reason.has_value(), c.kept);
            files.forget(path);
        }
    }
    // A decode that read the cut (or unreadable) file ends after a whole copy was written in its
    // place: the mark names the file that was read, so the copy shows no notice and is decoded.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "broken");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("IMG_0002.JPG"));
        ASSERT_TRUE(Fixtures::writeText(path, "cut"));
        const auto readAs = FileIdentity::of(path);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(Fixtures::writeText(path, "the whole file"));
        damaged ? BrokenFiles::shared().markDamaged(path, readAs) : BrokenFiles::shared().markBroken(path, readAs);
        EXPECT_FALSE(damaged ? BrokenFiles::shared().stillDamaged(path) : BrokenFiles::shared().stillBroken(path));
    }
    // A file deleted before its decode began is not recorded at all.
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("IMG_0003.JPG"));
    BrokenFiles::shared().markBroken(gone, FileIdentity::of(gone));
    ASSERT_TRUE(Fixtures::writeText(gone, "a photo copied in later"));
    EXPECT_FALSE(BrokenFiles::shared().stillBroken(gone));
}
