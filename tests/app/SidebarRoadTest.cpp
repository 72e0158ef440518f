// The folder browser's lower panel through the real window, opened with the sidebar's own open
// button: the metadata tab follows a new mark of the focused photo at once, and the editor keeps
// its "저장됨" mark while the photo is marked.
#include "ComposedApp.h"
#include "folder-browser/FolderBrowserView.h"
#include "metadata/SidebarMetadataEditor.h"
#include "metadata/SidebarMetadataView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms = 20000) { return QTest::qWaitFor(condition, ms); }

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
    ASSERT_TRUE(waitFor([&] {
        sidebar = app.window.findChild<FolderBrowserView*>();
        return sidebar && sidebar->showsExpanded() && app.sidebarValue(QStringLiteral("파일")).size() > 0;
    })) << "the sidebar's metadata tab never showed the focused photo";
    EXPECT_EQ(app.sidebarValue(QStringLiteral("별점")), QString());

    // A rating and a label from the keyboard show while the photo stays focused.
    app.press(Qt::Key_3);
    EXPECT_TRUE(waitFor([&] { return app.sidebarValue(QStringLiteral("별점")) == QStringLiteral("★★★"); }))
        << app.sidebarValue(QStringLiteral("별점")).toStdString();
    app.press(Qt::Key_6);
    EXPECT_TRUE(waitFor([&] { return app.sidebarValue(QStringLiteral("라벨")) == QStringLiteral("빨강"); }));

    // The editor saves a title; a new rating afterwards leaves its mark on screen.
    QToolButton* editorTab = tabButton(sidebar, QStringLiteral("편집"));
    ASSERT_NE(editorTab, nullptr);
    QTest::mouseClick(editorTab, Qt::LeftButton);
    SidebarMetadataEditor* editor = nullptr;
    ASSERT_TRUE(waitFor([&] {
        editor = sidebar->findChild<SidebarMetadataEditor*>();
        return editor && editor->isVisible() && editor->isLoaded();
    }));
    auto* title = qobject_cast<QLineEdit*>(editor->input(QStringLiteral("title")));
    ASSERT_NE(title, nullptr);
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("First dance"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return editor->savedMark().startsWith(QStringLiteral("저장됨")); }));
    app.press(Qt::Key_4);
    ASSERT_TRUE(waitFor([&] { return app.store().selectedPhoto() && app.store().selectedPhoto()->rating == 4; }));
    ASSERT_EQ(sidebar->findChild<SidebarMetadataEditor*>(), editor);
    EXPECT_TRUE(editor->savedMark().startsWith(QStringLiteral("저장됨")));
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input(QStringLiteral("title")))->text(), QStringLiteral("First dance"));

    QTest::mouseClick(tabButton(sidebar, QStringLiteral("메타데이터")), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return app.sidebarValue(QStringLiteral("별점")) == QStringLiteral("★★★★"); }));
}
