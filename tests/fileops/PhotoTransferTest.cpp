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

// Many photos of a large folder, gathered at once: each keeps its pair's other file and its
// sidecar, and a sidecar is copied only when a file of its name really stays behind.
TEST(PhotoTransfer, ManyPhotosOfALargeFolderKeepTheirPairsAndSidecars) {
    enum class Way { listedPair, pairGivenTogether, jpegAlone, listedPairBesideANote };
    struct Case {
        const char* what;
        Way way;
        bool withSidecar;
        int files;  // in the unit: the JPEG, then the RAW
        int given;
        bool sidecarStays;
    };
    const QList<Case> cases{
        {"listed pair", Way::listedPair, true, 2, 1, false},
        {"listed pair, no sidecar", Way::listedPair, false, 2, 1, false},
        {"JPEG and RAW given together", Way::pairGivenTogether, true, 2, 2, false},
        {"JPEG alone, its RAW stays", Way::jpegAlone, true, 1, 1, true},
        {"listed pair, a note of its name stays", Way::listedPairBesideANote, true, 2, 1, true},
    };
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    const QString other = dir.filePath(QStringLiteral("other"));
    const auto make = [](const QString& path) { ASSERT_TRUE(Fixtures::writeText(path, "x")); };
    // 2,400 files besides the photos under test, so every photo shares its folder with many.
    for (int i = 0; i < 1200; ++i) {
        make(shoot + QStringLiteral("/FILL_%1.JPG").arg(i));
        make(shoot + QStringLiteral("/FILL_%1.xmp").arg(i));
    }
    constexpr int perCase = 40;
    PhotoTransfer::Lookup lookup;
    QStringList sources;
    const auto base = [&](int c, int i) { return shoot + QStringLiteral("/C%1_%2").arg(c).arg(i); };
    for (int i = 0; i < perCase; ++i) {
        for (qsizetype c = 0; c < cases.size(); ++c) {
            const Case& k = cases[c];
            const QString b = base(int(c), i);
            make(b + QStringLiteral(".JPG"));
            make(b + QStringLiteral(".CR2"));
            if (k.withSidecar) make(b + QStringLiteral(".xmp"));
            if (k.way == Way::listedPairBesideANote) make(b + QStringLiteral(".txt"));
            if (k.way == Way::listedPair || k.way == Way::listedPairBesideANote) {
                PhotoTransfer::Listed listed;
                listed.id = QUuid::createUuid();
                listed.files = {b + QStringLiteral(".JPG"), b + QStringLiteral(".CR2")};
                for (const QString& f : listed.files) lookup.insert(f, listed);
            }
            sources << b + QStringLiteral(".JPG");
            if (k.way == Way::pairGivenTogether) sources << b + QStringLiteral(".CR2");
        }
    }
    // A photo of another folder by the name of one whose RAW stays: its sidecar shares nothing.
    make(other + QStringLiteral("/C3_0.JPG"));
    make(other + QStringLiteral("/C3_0.xmp"));
    sources << other + QStringLiteral("/C3_0.JPG");

    const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor(sources, lookup);
    ASSERT_EQ(units.size(), perCase * cases.size() + 1);
    for (qsizetype c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        SCOPED_TRACE(k.what);
        for (int i = 0; i < perCase; ++i) {
            const PhotoTransfer::Unit& u = units[i * cases.size() + c];
            const QString b = base(int(c), i);
            const QStringList files{b + QStringLiteral(".JPG"), b + QStringLiteral(".CR2")};
            EXPECT_EQ(u.files, files.mid(0, k.files)) << i;
            EXPECT_EQ(u.sidecars, k.withSidecar ? QStringList{b + QStringLiteral(".xmp")} : QStringList()) << i;
            EXPECT_EQ(u.given, k.given) << i;
            EXPECT_EQ(u.sidecarStays, k.sidecarStays) << i;
        }
    }
    const PhotoTransfer::Unit& elsewhere = units.last();
    EXPECT_EQ(elsewhere.files, QStringList{other + QStringLiteral("/C3_0.JPG")});
    EXPECT_EQ(elsewhere.sidecars, QStringList{other + QStringLiteral("/C3_0.xmp")});
    EXPECT_FALSE(elsewhere.sidecarStays);
}
