// Another copy of the application (a second computer on a shared drive) replaces the folder's
// selection file while this one has the folder open: the shipped binary shows the other copy's
// marks, photo by photo where they are newer than its own, and its next save keeps them.
#include "AppProcess.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

using CopyMarks = WindowMarks;

QMap<QString, CopyMarks> shown(const QJsonObject& s) {
    return AppProcess::marksOf(s, AppProcess::By::base);
}

bool settled(const QJsonObject& s) {
    return s.value(QStringLiteral("settled")).toBool();
}

} // namespace

// The other copy saved an hour ago (its file came late through a sync tool): IMG_0001 and
// IMG_0003, which the photographer here never touched, take its marks; IMG_0004, rated here since,
// keeps the rating made here. A key afterwards saves all of them.
TEST(OtherCopyMarks, AReplacedSelectionFileIsShownPhotoByPhotoAndNeverWrittenOver) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    AppProcess app;
    const QString folder = app.path("shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 4;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(folder, spec);
    app.rememberFolder(folder, AppProcess::sortedByName());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForFolder(folder, 4, settled));
    const QStringList names = shown(app.state()).keys();
    ASSERT_TRUE(names.contains(QStringLiteral("IMG_0004"))) << names.join(' ').toStdString();

    for (int i = 0; i < 3; ++i) app.command("key Right");
    ASSERT_TRUE(app.command("key 2").startsWith("ok IMG_0004"));
    ASSERT_TRUE(app.waitForState(settled));
    const auto saved = SelectionBackupFile::read(folder);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->ratings.value(QStringLiteral("IMG_0004")), 2);

    SelectionBackupFile::Marks theirs = *saved;
    theirs.ratings.insert(QStringLiteral("IMG_0001"), 4);
    theirs.ratings.insert(QStringLiteral("IMG_0003"), 5);
    theirs.colorLabels.insert(QStringLiteral("IMG_0003"), QStringLiteral("파랑"));
    theirs.ratings.insert(QStringLiteral("IMG_0004"), 5);
    ASSERT_TRUE(SelectionBackupFile::write(folder, theirs, QDateTime::currentDateTimeUtc().addSecs(-3600)));

    const QMap<QString, CopyMarks> want{{QStringLiteral("IMG_0001"), {4, {}}},
                                     {QStringLiteral("IMG_0002"), {}},
                                     {QStringLiteral("IMG_0003"), {5, QStringLiteral("파랑")}},
                                     {QStringLiteral("IMG_0004"), {2, {}}}};
    EXPECT_TRUE(app.waitForState([&](const QJsonObject& s) { return shown(s) == want && settled(s); }))
        << "shown: IMG_0001 " << shown(app.state()).value(QStringLiteral("IMG_0001")) << ", IMG_0003 "
        << shown(app.state()).value(QStringLiteral("IMG_0003")) << ", IMG_0004 " << shown(app.state()).value(QStringLiteral("IMG_0004"));

    // A mark here afterwards: its save keeps what the other copy wrote.
    app.command("key Left");
    ASSERT_TRUE(app.command("key 1").startsWith("ok IMG_0003"));
    ASSERT_TRUE(app.waitForState(settled));
    const auto after = SelectionBackupFile::read(folder);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ratings.value(QStringLiteral("IMG_0001")), 4);
    EXPECT_EQ(after->ratings.value(QStringLiteral("IMG_0003")), 1);
    EXPECT_EQ(after->colorLabels.value(QStringLiteral("IMG_0003")), QStringLiteral("파랑"));
    EXPECT_EQ(after->ratings.value(QStringLiteral("IMG_0004")), 2);
    EXPECT_EQ(ExifTool::sidecarMarks(folder).value(QStringLiteral("IMG_0004")).rating, 2);
}
