#include "platform/DataFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writePlainDataFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// The hostile files: a link to /dev/zero (endless), a named pipe (an open would wait forever), a
// folder, a file over the cap (sparse: it costs no disk), and nothing at all.
TEST(DataFile, ReadsRegularFilesOnlyWithinTheirCapAndNeverBlocks) {
    QTemporaryDir dir;
    const QString good = dir.filePath("photo.xmp");
    writePlainDataFile(good, "<x:xmpmeta/>");
    const QString zero = dir.filePath("zero.xmp");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString fifo = dir.filePath("pipe.xmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xmp"));
    const QString huge = dir.filePath("huge.xmp");
    writePlainDataFile(huge, "");
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), DataFile::maxBytes(DataFile::Kind::sidecar) + 1), 0);
    const QString atCap = dir.filePath("cap.json");
    writePlainDataFile(atCap, QByteArray(100, 'a'));

    const DataFile::Contents ok = DataFile::read(good, DataFile::Kind::sidecar);
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.bytes, "<x:xmpmeta/>");

    const struct {
        QString path;
        DataFile::Status status;
    } cases[] = {
        {zero, DataFile::Status::notRegularFile},
        {fifo, DataFile::Status::notRegularFile},
        {dir.filePath("folder.xmp"), DataFile::Status::notRegularFile},
        {huge, DataFile::Status::tooLarge},
        {dir.filePath("missing.xmp"), DataFile::Status::missing},
        {dir.filePath("missing/below.xmp"), DataFile::Status::missing},
    };
    for (const auto& c : cases) {
        const DataFile::Contents r = DataFile::read(c.path, DataFile::Kind::sidecar);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.path) << " " << qPrintable(r.reason());
        EXPECT_TRUE(r.bytes.isEmpty());
    }
    EXPECT_TRUE(DataFile::read(atCap, 100).ok());
    EXPECT_EQ(DataFile::read(atCap, 99).status, DataFile::Status::tooLarge);
    EXPECT_EQ(DataFile::read(atCap, 100).bytes.size(), 100);
}

// Only real nesting counts: brackets inside strings (escaped quotes included) do not.
TEST(DataFile, JsonNestingIsMeasuredOutsideStrings) {
    const struct {
        QByteArray text;
        int maxDepth;
        bool within;
    } cases[] = {
        {"{}", 1, true},
        {"{\"a\":[1]}", 1, false},
        {"{\"a\":[1]}", 2, true},
        {"{\"a\":\"[[[[\"}", 1, true},
        {"{\"a\":\"\\\"[[\", \"b\": {}}", 2, true},
        {"{\"a\":\"\\\"\"}, [[[", 2, false},
        {"]]]]{", 1, true},
        {"[" + QByteArray(100000, '[') , DataFile::maxJsonNesting, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataFile::jsonNestingWithin(c.text, c.maxDepth), c.within) << c.text.left(40).constData();
}
