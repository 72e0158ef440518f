// Files whose names are not valid UTF-8 are left out of the list; the toast and the bar under the
// grid tell the same count, and it follows the folder as names come and go.
#include "ComposedApp.h"
#include "app/GridStatusBar.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <fcntl.h>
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
