// A photo folder on a card or disk that is full: the window says once, naming the folder, that the
// marks are kept in the application; they are, and they reach the folder once there is room.
#include "ComposedApp.h"
#include "platform/AtomicFile.h"
#include "selection/ExifTool.h"
#include "selection/MarksJournal.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>


namespace {

// Fills the file system of `folder` with one file; its path.
QString fillFullFolder(const QString& folder) {
    const QString path = folder + QStringLiteral("/filler.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size() && f.flush()) {}
    return path;
}

} // namespace

TEST(FullFolder, MarksOnAFullCardAreKeptInTheAppSaidOnceAndWrittenWhenThereIsRoom) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString card = dir.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    MOUNT_SMALL_DISK(disk_, card, "size=512k");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(32, 24);
    Fixtures::makeFolder(card, spec);
    const QString filler = fillFullFolder(card);
    ASSERT_FALSE(filler.isEmpty());

    ComposedApp app(card, 3);
    const auto settled = [&] { return app.parts.marksSettled(); };
    const QString message = QString::fromUtf8(RatingsSaver::fullFolderMessage);
    QHash<QString, int> want;  // base name -> rating
    const auto rate = [&](Qt::Key key, int rating) {
        want.insert(QFileInfo(app.store().selectedPhoto()->jpgURL).completeBaseName(), rating);
        QTest::keyClick(app.keys, key);
        QTest::keyClick(app.keys, Qt::Key_Right);
    };
    app.keys->setFocus();
    rate(Qt::Key_3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.toastsWith(message) == 1; }, 15000)) << app.toasts.join('\n').toStdString();
    EXPECT_TRUE(app.store().toastMessage().contains(message) && app.store().toastMessage().contains(card))
        << app.store().toastMessage().toStdString();
    // One message, the lasting one: no passing word of a full disk before it.
    EXPECT_TRUE(app.toasts.filter(AtomicFile::diskFullMessage()).isEmpty()) << app.toasts.join('\n').toStdString();
    // Another failed save says nothing more; the marks wait in the application.
    rate(Qt::Key_4, 4);
    ASSERT_TRUE(QTest::qWaitFor(settled, 15000));
    EXPECT_EQ(app.toastsWith(message), 1) << app.toasts.join('\n').toStdString();
    EXPECT_TRUE(app.toasts.filter(AtomicFile::diskFullMessage()).isEmpty()) << app.toasts.join('\n').toStdString();
    EXPECT_TRUE(app.store().toastMessage().contains(message));
    EXPECT_FALSE(SelectionBackupFile::read(card).has_value());
    EXPECT_EQ(MarksJournal::parse([&] {
        QFile f(MarksJournal::shared().fileFor(card));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }(), card).size(), 2);

    // Room again: the next save writes every mark to the folder, and the journal lets them go.
    ASSERT_TRUE(QFile::remove(filler));
    rate(Qt::Key_5, 5);
    ASSERT_EQ(want.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && SelectionBackupFile::read(card).has_value(); }, 15000));
    const auto file = SelectionBackupFile::read(card);
    const auto sidecars = ExifTool::sidecarMarks(card);
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        EXPECT_EQ(file->ratings.value(it.key()), *it) << it.key().toStdString();
        EXPECT_EQ(sidecars.value(it.key()).rating, *it) << it.key().toStdString();
    }
    EXPECT_FALSE(QFile::exists(MarksJournal::shared().fileFor(card)));
}
