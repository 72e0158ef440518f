#include "input/QuickLookPanel.h"

#include "input/KeyCaptureView.h"

#include "input/InputFixture.h"
#include "preview/PhotoPreviewView.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QuickLookPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ids = fx.load({0, 0});
        for (const QUuid& id : ids) ASSERT_TRUE(Fixtures::writeJpeg(fx.at(id).jpgURL, {}));
        QDir().mkpath(fx.at(fx.folderID).jpgURL);
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override { window.close(); }

    QuickLookPanel* panel() const { return QuickLookPanel::instance(); }
    bool open() const { return panel() && panel()->isVisible(); }
    void toggle() { QuickLookPanel::toggle(*fx.store, &window); }

    InputFixture fx;
    QList<QUuid> ids;
    QWidget window;
};

TEST_F(QuickLookPanelTest, EachToggleTakesTheFocusThenOpensOrCloses) {
    fx.select({}, std::nullopt);
    toggle();
    EXPECT_FALSE(open());

    const QString a = fx.at(ids[0]).jpgURL, b = fx.at(ids[1]).jpgURL;
    fx.select({ids[0]}, ids[0]);
    toggle();
    ASSERT_TRUE(open());
    EXPECT_TRUE(panel()->isWindow());
    EXPECT_FALSE(panel()->isModal());
    EXPECT_EQ(panel()->currentURL(), a);
    EXPECT_EQ(panel()->numberOfPreviewItems(), 1);
    EXPECT_EQ(panel()->previewItem(3), a);
    ASSERT_TRUE(panel()->previewView()->photo());
    EXPECT_EQ(panel()->previewView()->photo()->jpgURL, a);

    // The open panel follows the focus, so the keys typed over it act on the photo it shows; the
    // next toggle closes it.
    fx.select({ids[1]}, ids[1]);
    EXPECT_EQ(panel()->currentURL(), b);
    EXPECT_EQ(panel()->previewView()->photo()->jpgURL, b);
    toggle();
    EXPECT_FALSE(open());
    EXPECT_EQ(panel()->currentURL(), b);
    toggle();
    EXPECT_TRUE(open());
    EXPECT_EQ(panel()->previewView()->photo()->jpgURL, b);

    // Nothing focused: the open panel stays as it is.
    fx.select({}, std::nullopt);
    toggle();
    EXPECT_TRUE(open());
    EXPECT_EQ(panel()->currentURL(), b);
}

TEST_F(QuickLookPanelTest, PairShowsItsJpegAndAFolderItsName) {
    const QString raw = fx.folder() + QStringLiteral("/A.CR2");
    fx.store->updatePhoto(ids[0], [&](PhotoItem& p) { p.rawURL = raw; });
    fx.select({ids[0]}, ids[0]);
    toggle();
    ASSERT_TRUE(open());
    EXPECT_EQ(panel()->currentURL(), fx.at(ids[0]).jpgURL);
    EXPECT_FALSE(panel()->folderNameLabel()->isVisible());
    EXPECT_TRUE(panel()->previewView()->isVisible());
    toggle();

    fx.select({fx.folderID}, fx.folderID);
    toggle();
    ASSERT_TRUE(open());
    EXPECT_EQ(panel()->currentURL(), fx.at(fx.folderID).jpgURL);
    EXPECT_TRUE(panel()->folderNameLabel()->isVisible());
    EXPECT_FALSE(panel()->previewView()->isVisible());
    EXPECT_EQ(panel()->folderNameLabel()->text(), QStringLiteral("sub"));
    EXPECT_FALSE(panel()->previewView()->photo());
}

// Keys typed over the panel go to the key map of the window that opened it: the second P closes
// it and the keyboard goes back to the view that held it; releases end a key repeat there too.
TEST_F(QuickLookPanelTest, KeysPassThroughAndClosingReturnsTheFocus) {
    KeyCaptureView::install(&window, *fx.store);
    QCoreApplication::processEvents();  // the key view's first focus
    auto* view = new QWidget(&window);
    view->setFocusPolicy(Qt::StrongFocus);
    view->show();
    window.activateWindow();
    view->setFocus();
    fx.select({ids[0]}, ids[0]);

    QuickLookPanel::toggle(*fx.store, view);
    ASSERT_TRUE(open());
    fx.store->isKeyRepeat = true;
    QTest::keyRelease(panel(), Qt::Key_Right);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    QTest::keyClick(panel(), Qt::Key_3);
    EXPECT_EQ(fx.at(ids[0]).rating, 3);
    QTest::keyClick(panel(), Qt::Key_P);
    EXPECT_FALSE(open());
    QTRY_COMPARE(QApplication::focusWidget(), view);
}

} // namespace
