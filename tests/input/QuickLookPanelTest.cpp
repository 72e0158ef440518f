#include "input/QuickLookPanel.h"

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

    // Moving the focus leaves the open panel alone; the next toggle closes it.
    fx.select({ids[1]}, ids[1]);
    EXPECT_EQ(panel()->previewView()->photo()->jpgURL, a);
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
    EXPECT_FALSE(panel()->isShowingFolder());
    toggle();

    fx.select({fx.folderID}, fx.folderID);
    toggle();
    ASSERT_TRUE(open());
    EXPECT_EQ(panel()->currentURL(), fx.at(fx.folderID).jpgURL);
    EXPECT_TRUE(panel()->isShowingFolder());
    EXPECT_EQ(panel()->folderNameLabel()->text(), QStringLiteral("sub"));
    EXPECT_FALSE(panel()->previewView()->photo());
}

// The key view's P reaches the view through the panel while it has the keyboard; the second P
// closes it and the keyboard goes back to the view that opened it, key releases included.
TEST_F(QuickLookPanelTest, KeysPassThroughAndClosingReturnsTheFocus) {
    struct KeyView : QWidget {
        using QWidget::QWidget;
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_P) QuickLookPanel::toggle(*store, QApplication::focusWidget());
            e->accept();
        }
        void keyReleaseEvent(QKeyEvent* e) override {
            ++releases;
            e->accept();
        }
        PhotoStore* store = nullptr;
        int releases = 0;
    };
    auto* view = new KeyView(&window);
    view->store = fx.store.get();
    view->setFocusPolicy(Qt::StrongFocus);
    view->show();
    window.activateWindow();
    view->setFocus();
    fx.select({ids[0]}, ids[0]);

    QuickLookPanel::toggle(*fx.store, view);
    ASSERT_TRUE(open());
    QTest::keyRelease(panel(), Qt::Key_Right);
    EXPECT_EQ(view->releases, 1);
    QTest::keyClick(panel(), Qt::Key_P);
    EXPECT_FALSE(open());
    QTRY_COMPARE(QApplication::focusWidget(), view);
}

} // namespace
