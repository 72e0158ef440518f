// Files whose names are not valid UTF-8, and entries named like photos that are no regular files,
// are left out of the list; the toast and the bar under the grid tell the same count, the full
// text says what they are, and it follows the folder as names come and go.
#include "ComposedApp.h"
#include "app/GridStatusBar.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A JPEG under a name that is not valid UTF-8.
bool writeUnreadableName(const QString& folder, const QByteArray& tail, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(folder) + "/IMG_" + tail + ".JPG";
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

}  // namespace

TEST(SkippedNames, TheToastAndTheBarTellTheCountOfTheLatestScan) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 4;
    const QByteArray bytes = Fixtures::readBytes(Fixtures::makeFolder(dir.path(), spec).jpgs[0]);
    ComposedApp app(QString(), 0);
    GridStatusBar* bar = app.window.findChild<GridStatusBar*>();
    ASSERT_NE(bar, nullptr);

    // Names left out before each opening of the folder, and what the window then says.
    const struct {
        QByteArray addTail;  // a further unreadable name, or none
        int skipped;
    } steps[] = {{"\xff\xfe", 1}, {"\xfe\xfd", 2}, {QByteArray(), 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.skipped);
        if (!step.addTail.isEmpty()) ASSERT_TRUE(writeUnreadableName(dir.path(), step.addTail, bytes));
        ASSERT_TRUE(app.open(dir.path(), 4));
        const QString said = QStringLiteral("이름을 읽을 수 없는 파일 %1개는 건너뛰었습니다").arg(step.skipped);
        QTRY_VERIFY_WITH_TIMEOUT(app.toastsWith(said) == 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(bar->skippedLabel()->text(), QStringLiteral("건너뛴 파일 %1개").arg(step.skipped), 20000);
        EXPECT_EQ(bar->skippedLabel()->toolTip(), said);
        EXPECT_TRUE(bar->skippedLabel()->isVisibleTo(&app.window));
    }

    // Both renamed to readable names: listed, and the bar says nothing more.
    int n = 100;
    for (const QByteArray& tail : {QByteArray("\xff\xfe"), QByteArray("\xfe\xfd")}) {
        const QByteArray from = QFile::encodeName(dir.path()) + "/IMG_" + tail + ".JPG";
        const QByteArray to = QFile::encodeName(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(++n, 4, 10, QLatin1Char('0'))));
        ASSERT_EQ(::rename(from.constData(), to.constData()), 0);
    }
    ASSERT_TRUE(app.open(dir.path(), 6));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->skippedLabel()->isVisibleTo(&app.window), 20000);
}

// A pipe, a device, a socket and links named like photos used to be dropped without a word (and
// only names that are not UTF-8 were counted). Now each is counted, and the toast and the bar's
// tooltip say what they are.
TEST(SkippedNames, EntriesNamedLikePhotosThatAreNoFilesAreCountedAndNamed) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    const QString first = Fixtures::makeFolder(dir.path(), spec).jpgs[0];
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_TRUE(writeUnreadableName(dir.path(), "\xff\xfe", Fixtures::readBytes(first)));
    ASSERT_EQ(::mkfifo((root + "/IMG_9001.JPG").constData(), 0644), 0);
    // A device node takes a privilege; without it the row is left out of what is expected.
    const bool device = ::mknod((root + "/IMG_9002.CR2").constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = root + "/IMG_9003.MOV";
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_TRUE(QFile::link(first, dir.filePath("IMG_9004.JPG")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone.JPG"), dir.filePath("IMG_9005.JPG")));
    ASSERT_EQ(::symlink("IMG_9006.NEF", (root + "/IMG_9006.NEF").constData()), 0);  // a link to itself
    ASSERT_TRUE(QFile::link(dir.filePath("gone.txt"), dir.filePath("notes.txt")));  // not named like a photo

    ComposedApp app(dir.path(), 3);
    GridStatusBar* bar = app.window.findChild<GridStatusBar*>();
    ASSERT_NE(bar, nullptr);
    const int odd = device ? 6 : 5;
    const QString said =
        QStringLiteral("이름을 읽을 수 없는 파일 1개, 사진 이름이지만 일반 파일이 아닌 항목 %1개(파이프 1개, %2소켓 1개, "
                       "심볼릭 링크 1개, 대상이 없는 링크 2개)는 건너뛰었습니다")
            .arg(odd)
            .arg(device ? QStringLiteral("장치 파일 1개, ") : QString());
    QTRY_VERIFY_WITH_TIMEOUT(app.toastsWith(said) == 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->skippedLabel()->text(), QStringLiteral("건너뛴 파일 %1개").arg(odd + 1), 20000);
    EXPECT_EQ(bar->skippedLabel()->toolTip(), said);
    EXPECT_EQ(app.store().photoCount(), 3);
    ::close(sock);
}
