#include "fileops/PhotoTransfer.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct Shoot {
    QTemporaryDir dir;
    QString from = dir.filePath(QStringLiteral("shoot"));
    QString to = dir.filePath(QStringLiteral("keep"));
    Shoot() {
        QDir().mkpath(to);
        for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}) Fixtures::writeText(src(name), name);
    }
    QString src(const QString& name) const { return from + QLatin1Char('/') + name; }
    QString dst(const QString& name) const { return to + QLatin1Char('/') + name; }
    PhotoTransfer::Unit pair() const {
        const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor({src("IMG_1.JPG"), src("IMG_1.CR2")});
        EXPECT_EQ(units.size(), 1);
        return units.value(0);
    }
};

}  // namespace

TEST(PhotoTransfer, ATakenNameDecidesForTheWholePhoto) {
    using PhotoTransfer::Naming;
    using Result = PhotoTransfer::Placed::Result;
    struct Case {
        const char* what;
        Naming naming;
        Result result;
        QString placedBase;  // empty: nothing placed
        int setAside;
    };
    const QList<Case> cases{
        {"refuse", Naming::refuse, Result::failed, {}, 0},
        {"skip", Naming::skip, Result::skipped, {}, 0},
        {"numbered", Naming::numbered, Result::placed, QStringLiteral("IMG_1 (1)"), 0},
        {"underscored", Naming::underscored, Result::placed, QStringLiteral("IMG_1_1"), 0},
        {"replace", Naming::replace, Result::placed, QStringLiteral("IMG_1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot s;
        ASSERT_TRUE(Fixtures::writeText(s.dst("IMG_1.CR2"), "theirs"));  // only the RAW's name is taken
        const PhotoTransfer::Unit unit = s.pair();
        ASSERT_EQ(unit.files.size(), 2);
        ASSERT_EQ(unit.sidecars, QStringList{s.src("IMG_1.xmp")});
        const PhotoTransfer::Placed p = PhotoTransfer::place(unit, s.to, PhotoTransfer::Mode::move, c.naming);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.setAside.size(), c.setAside);
        if (c.placedBase.isEmpty()) {
            // Nothing moved: every file where it was, theirs untouched.
            for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}) EXPECT_TRUE(QFileInfo::exists(s.src(name))) << name;
            EXPECT_EQ(QDir(s.to).entryList(QDir::Files), QStringList{"IMG_1.CR2"});
            EXPECT_EQ(Fixtures::readBytes(s.dst("IMG_1.CR2")), "theirs");
            continue;
        }
        // All three under one base name, bytes intact, none left behind.
        for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}) {
            const QString ext = QFileInfo(QString::fromLatin1(name)).suffix();
            EXPECT_EQ(Fixtures::readBytes(s.dst(c.placedBase + "." + ext)), QByteArray(name));
            EXPECT_FALSE(QFileInfo::exists(s.src(name))) << name;
        }
        EXPECT_EQ(p.files.size(), 3);
        if (c.naming != Naming::replace) EXPECT_EQ(Fixtures::readBytes(s.dst("IMG_1.CR2")), "theirs");
    }
}

TEST(PhotoTransfer, AFileThatFailsTakesThePhotoBack) {
    Shoot s;
    const PhotoTransfer::Unit unit = s.pair();
    // The sidecar vanishes after the photo was looked at: its move fails after the others went.
    ASSERT_TRUE(QFile::remove(s.src("IMG_1.xmp")));
    const PhotoTransfer::Placed p = PhotoTransfer::place(unit, s.to, PhotoTransfer::Mode::move, PhotoTransfer::Naming::refuse);
    EXPECT_EQ(p.result, PhotoTransfer::Placed::Result::failed);
    EXPECT_FALSE(p.error.isEmpty());
    EXPECT_TRUE(p.files.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(s.src("IMG_1.JPG")), "IMG_1.JPG");
    EXPECT_EQ(Fixtures::readBytes(s.src("IMG_1.CR2")), "IMG_1.CR2");
    EXPECT_TRUE(QDir(s.to).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(PhotoTransfer, ASidecarSharedWithAFileThatStaysIsCopied) {
    Shoot s;
    // The RAW is not given: the JPEG goes alone and the RAW keeps the sidecar they share.
    const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor({s.src("IMG_1.JPG")});
    ASSERT_EQ(units.size(), 1);
    EXPECT_TRUE(units[0].sidecarStays);
    const PhotoTransfer::Placed p = PhotoTransfer::place(units[0], s.to, PhotoTransfer::Mode::move, PhotoTransfer::Naming::refuse);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(QFileInfo::exists(s.dst("IMG_1.JPG")));
    EXPECT_EQ(Fixtures::readBytes(s.dst("IMG_1.xmp")), "IMG_1.xmp");
    EXPECT_EQ(Fixtures::readBytes(s.src("IMG_1.xmp")), "IMG_1.xmp");
    EXPECT_TRUE(QFileInfo::exists(s.src("IMG_1.CR2")));

    // Taken back (a cancel): the moved file returns, the copy goes, the original sidecar stays.
    PhotoTransfer::takeBack(p);
    EXPECT_TRUE(QFileInfo::exists(s.src("IMG_1.JPG")));
    EXPECT_TRUE(QDir(s.to).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(Fixtures::readBytes(s.src("IMG_1.xmp")), "IMG_1.xmp");
}
