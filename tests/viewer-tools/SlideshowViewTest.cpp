#include "support/BackgroundWork.h"
#include "viewer-tools/SlideshowView.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

TEST(SlideshowLogic, CounterProgressAndTransitions) {
    const struct {
        int index, count;
        const char* text;
        double width;
    } cases[] = {{0, 0, "1 / 0", 0}, {0, 4, "1 / 4", 200}, {2, 120, "3 / 120", 20}, {3, 4, "4 / 4", 800}};
    for (const auto& c : cases) {
        EXPECT_EQ(SlideshowLogic::counterText(c.index, c.count), QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(SlideshowLogic::progressWidth(c.count == 120 ? 800 : 800, c.index, c.count),
                         c.count == 120 ? 800.0 * 3 / 120 : c.width);
    }
    QStringList labels;
    for (SlideshowTransition t : SlideshowLogic::allTransitions()) labels << SlideshowLogic::label(t);
    EXPECT_EQ(labels, (QStringList{"페이드", "슬라이드", "확대/축소", "디졸브"}));
    EXPECT_DOUBLE_EQ(SlideshowLogic::seconds(SlideshowTransition::dissolve), 0.8);

    const QList<PhotoItem> list{PhotoItem{.jpgURL = "/s/sub", .isFolder = true}, PhotoItem{.jpgURL = "/s/A.JPG"},
                                PhotoItem{.jpgURL = "/s/B.MOV"}, PhotoItem{.jpgURL = "/s/C.CR2"}};
    EXPECT_EQ(SlideshowLogic::playablePhotos(list).size(), 2);
}

// The show passes over a file it cannot decode, wraps at both ends and plays only photos.
TEST(SlideshowView, PassesAnUndecodableFileAndLoops) {
    QTemporaryDir dir;
    QList<PhotoItem> list;
    for (const char* name : {"A.JPG", "BROKEN.JPG", "C.JPG"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (QByteArray(name) == "BROKEN.JPG") {
            ASSERT_TRUE(Fixtures::writeText(path, "not a jpeg"));
        } else {
            Fixtures::JpegSpec spec;
            spec.size = QSize(160, 120);
            ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        }
        list << PhotoItem{.jpgURL = path};
    }
    list << PhotoItem{.jpgURL = dir.filePath("sub"), .isFolder = true};
    SlideshowView view(list, 60.0);
    QSignalSpy shown(&view, &SlideshowView::imageShown);
    int expected = 0;
    const auto nextShown = [&] { return QTest::qWaitFor([&] { return shown.size() > expected; }, 5000) && ++expected; };
    view.show();
    ASSERT_TRUE(nextShown());
    EXPECT_EQ(view.photos().size(), 3);
    EXPECT_EQ(view.counterText(), QStringLiteral("1 / 3"));
    EXPECT_EQ(view.nameText(), QStringLiteral("A"));
    EXPECT_GE(std::max(view.image().width(), view.image().height()), 160);

    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("next")), Qt::LeftButton);
    ASSERT_TRUE(nextShown());
    EXPECT_EQ(view.counterText(), QStringLiteral("3 / 3"));  // BROKEN.JPG passed over
    view.next();
    ASSERT_TRUE(nextShown());
    EXPECT_EQ(view.currentIndex(), 0);  // wraps to the first
    view.previous();
    ASSERT_TRUE(nextShown());
    EXPECT_EQ(view.currentIndex(), 2);  // and back to the last, still passing the broken one
    view.previous();
    ASSERT_TRUE(nextShown());
    EXPECT_EQ(view.currentIndex(), 0);

    // Pause keeps the controls; the transition menu sets the next change's animation.
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("playPause")), Qt::LeftButton);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.findChild<QToolButton*>(QStringLiteral("playPause"))->property("symbol").toString(),
              QStringLiteral("play.fill"));
    view.setTransition(SlideshowTransition::slide);
    EXPECT_EQ(view.findChild<QToolButton*>(QStringLiteral("transitionMenu"))->text(), QStringLiteral("슬라이드"));
}

// A step counts from the photo on screen: two presses of next before the first photo arrives both
// aim at the photo after it, and both loads are shown as they end.
TEST(SlideshowView, StepsCountFromThePhotoOnScreen) {
    QTemporaryDir dir;
    QList<PhotoItem> list;
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        Fixtures::JpegSpec spec;
        spec.size = QSize(160, 120);
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        list << PhotoItem{.jpgURL = path};
    }
    SlideshowView view(list, 60.0);
    QSignalSpy shown(&view, &SlideshowView::imageShown);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 5000));
    view.next();
    view.next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3; }, 5000));
    BackgroundWork::finish();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1].first().toInt(), 1);
    EXPECT_EQ(shown[2].first().toInt(), 1);
    EXPECT_EQ(view.currentIndex(), 1);
    EXPECT_EQ(view.counterText(), QStringLiteral("2 / 3"));
}

TEST(SlideshowView, AnEmptyShowDoesNothing) {
    SlideshowView view({}, 3.0);
    view.show();
    view.next();
    view.previous();
    BackgroundWork::finish();
    EXPECT_EQ(view.counterText(), QStringLiteral("1 / 0"));
    EXPECT_TRUE(view.nameText().isEmpty());
    EXPECT_TRUE(view.image().isNull());
}

}  // namespace
