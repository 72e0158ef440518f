// The folder browser's lower panel through the real window, opened with the sidebar's own open
// button: the metadata tab follows a new mark of the focused photo at once, and the editor keeps
// its "저장됨" mark while the photo is marked and drops unsaved text when another photo is chosen.
#include "ComposedApp.h"
#include "folder-browser/FolderBrowserView.h"
#include "metadata/SidebarMetadataEditor.h"
#include "metadata/SidebarMetadataView.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

bool waitForSidebar(const std::function<bool()>& condition, int ms = 20000) { return QTest::qWaitFor(condition, ms); }

QToolButton* tabButton(FolderBrowserView* sidebar, const QString& title) {
    for (QToolButton* b : sidebar->findChildren<QToolButton*>())
        if (b->text() == title && b->isVisible()) return b;
    return nullptr;
}

}  // namespace

TEST(SidebarRoad, TheMetadataTabFollowsNewMarksAndTheEditorKeepsItsSavedMark) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(folder, spec);
    ComposedApp app(folder, 3, QSize(1440, 900));

    ASSERT_TRUE(app.openSidebar());
    FolderBrowserView* sidebar = nullptr;
    ASSERT_TRUE(waitForSidebar([&] {
        sidebar = app.window.findChild<FolderBrowserView*>();
        return sidebar && !sidebar->collapsedStrip()->isVisibleTo(sidebar) && app.sidebarValue(QStringLiteral("파일")).size() > 0;
    })) << "the sidebar's metadata tab never showed the focused photo";
    EXPECT_EQ(app.sidebarValue(QStringLiteral("별점")), QString());

    // A rating and a label from the keyboard show while the photo stays focused.
    app.press(Qt::Key_3);
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("별점")) == QStringLiteral("★★★"); }))
        << app.sidebarValue(QStringLiteral("별점")).toStdString();
    app.press(Qt::Key_6);
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("라벨")) == QStringLiteral("빨강"); }));

    // The editor saves a title; a new rating afterwards leaves its mark on screen.
    QToolButton* editorTab = tabButton(sidebar, QStringLiteral("편집"));
    ASSERT_NE(editorTab, nullptr);
    QTest::mouseClick(editorTab, Qt::LeftButton);
    SidebarMetadataEditor* editor = nullptr;
    ASSERT_TRUE(waitForSidebar([&] {
        editor = sidebar->findChild<SidebarMetadataEditor*>();
        return editor && editor->isVisible() && editor->isLoaded();
    }));
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("field_title"));
    ASSERT_NE(title, nullptr);
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("First dance"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    const auto savedMark = [&] { return Shown::texts(editor, QStringLiteral("savedMark")).value(0); };
    ASSERT_TRUE(waitForSidebar([&] { return savedMark().startsWith(QStringLiteral("저장됨")); }));
    app.press(Qt::Key_4);
    ASSERT_TRUE(waitForSidebar([&] { return app.store().selectedPhoto() && app.store().selectedPhoto()->rating == 4; }));
    ASSERT_EQ(sidebar->findChild<SidebarMetadataEditor*>(), editor);
    EXPECT_TRUE(savedMark().startsWith(QStringLiteral("저장됨")));
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("field_title"))->text(), QStringLiteral("First dance"));

    // Typed and not saved: another photo drops it, and coming back shows the file's title.
    const QUuid first = app.store().selectedPhoto()->id;
    int other = 0;
    while (app.shown(other).id == first) ++other;
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral(" DRAFT"));
    const auto editing = [&](const QUuid& id) {
        editor = sidebar->findChild<SidebarMetadataEditor*>();
        return editor && editor->isVisible() && editor->photo().id == id && editor->isLoaded();
    };
    const auto titleShown = [&] { return editor->findChild<QLineEdit*>(QStringLiteral("field_title"))->text(); };
    app.clickThumbnail(other);
    ASSERT_TRUE(waitForSidebar([&] { return editing(app.shown(other).id); }));
    EXPECT_TRUE(titleShown().isEmpty()) << titleShown().toStdString();
    for (int i = 0; i < 3; ++i)
        if (app.shown(i).id == first) app.clickThumbnail(i);
    ASSERT_TRUE(waitForSidebar([&] { return editing(first); }));
    EXPECT_EQ(titleShown(), QStringLiteral("First dance"));

    QTest::mouseClick(tabButton(sidebar, QStringLiteral("메타데이터")), Qt::LeftButton);
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("별점")) == QStringLiteral("★★★★"); }));
}

// A phone's HEIC shows its camera and capture time as a JPEG does; sizes read in megabytes, and a
// file of a few kilobytes, which would read "0.0 MB", says its size in kilobytes.
TEST(SidebarRoad, APhonesHeicShowsItsCameraAndTimeAndSizesReadInMegabytes) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Phone");
    Fixtures::JpegSpec phone;
    phone.size = QSize(64, 48);
    phone.meta.make = QStringLiteral("Apple");
    phone.meta.model = QStringLiteral("iPhone 15 Pro");
    phone.meta.dateTimeOriginal = QStringLiteral("2026:05:01 12:50:00");
    REQUIRE_INSTALLED(Fixtures::writeHeic(folder + QStringLiteral("/IMG_0001.HEIC"), phone), "libheif's HEVC encoder");
    ASSERT_TRUE(Fixtures::writeText(folder + QStringLiteral("/IMG_0002.JPG"),
                                    Fixtures::encodeJpeg(Fixtures::makeImage(QSize(48, 32), Fixtures::Content::noise), 90)));
    const qint64 small = QFileInfo(folder + QStringLiteral("/IMG_0002.JPG")).size();
    ASSERT_TRUE(small >= 1024 && small < 10000) << small;
    ASSERT_TRUE(Fixtures::writeText(folder + QStringLiteral("/IMG_0003.JPG"),
                                    Fixtures::encodeJpeg(Fixtures::makeImage(QSize(300, 200), Fixtures::Content::noise), 95)));
    const qint64 larger = QFileInfo(folder + QStringLiteral("/IMG_0003.JPG")).size();
    ASSERT_TRUE(larger > 60000 && larger < 1000000) << larger;
    ComposedApp app(folder, 3, QSize(1440, 900));
    ASSERT_TRUE(app.openSidebar());

    const auto showName = [&](const QString& name) {
        for (int i = 0; i < app.store().photoCount(); ++i)
            if (QFileInfo(app.shown(i).jpgURL).fileName() == name) return app.clickThumbnail(i);
        ADD_FAILURE() << name.toStdString() << " is not shown";
    };
    showName(QStringLiteral("IMG_0001.HEIC"));
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("카메라")) == QStringLiteral("iPhone 15 Pro"); }))
        << app.sidebarValue(QStringLiteral("카메라")).toStdString();
    EXPECT_EQ(app.sidebarValue(QStringLiteral("제조사")), QStringLiteral("Apple"));
    // Shortened in the middle while the sidebar still opens.
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("촬영일시")) == QStringLiteral("2026.05.01 12:50:00"); }))
        << app.sidebarValue(QStringLiteral("촬영일시")).toStdString();

    showName(QStringLiteral("IMG_0002.JPG"));
    const QString kilobytes = QStringLiteral("%1 KB").arg(std::llround(small / 1024.0));
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("크기")) == kilobytes; }))
        << app.sidebarValue(QStringLiteral("크기")).toStdString() << " for " << small << " bytes";
    showName(QStringLiteral("IMG_0003.JPG"));
    const QString megabytes = QString::number(larger / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    EXPECT_TRUE(waitForSidebar([&] { return app.sidebarValue(QStringLiteral("크기")) == megabytes; }))
        << app.sidebarValue(QStringLiteral("크기")).toStdString() << " for " << larger << " bytes";
}
