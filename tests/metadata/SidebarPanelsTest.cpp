// The folder browser's two metadata panels on real files.
#include "metadata/SidebarMetadataEditor.h"
#include "metadata/SidebarMetadataView.h"
#include "metadata/SidebarPanels.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using SidebarPanelsItem = SidebarMetadataRows::Item;

QString valueOfSidebarPanels(const QList<SidebarPanelsItem>& items, const QString& label) {
    for (const SidebarPanelsItem& i : items)
        if (i.kind == SidebarPanelsItem::Kind::row && i.label == label) return i.value;
    return QStringLiteral("<none>");
}

class SidebarFixture : public ::testing::Test {
protected:
    PhotoItem jpeg(const QString& name, const Fixtures::Metadata& meta) {
        Fixtures::JpegSpec spec;
        spec.meta = meta;
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(name), spec));
        PhotoItem p{.jpgURL = dir.filePath(name)};
        p.jpgFileSize = QFileInfo(p.jpgURL).size();
        return p;
    }
    static void type(SidebarMetadataEditor& editor, const QString& key, const QString& text) {
        QWidget* w = editor.findChild<QWidget*>(QStringLiteral("field_") + key);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            line->setFocus();
            line->selectAll();
            line->insert(text);
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            edit->selectAll();
            edit->insertPlainText(text);
        }
    }
    QTemporaryDir dir;
};

Fixtures::Metadata camera(const QString& model, int iso, const QString& title) {
    Fixtures::Metadata m;
    m.make = "Canon";
    m.model = model;
    m.iso = iso;
    m.iptc = {{"Iptc.Application2.ObjectName", title}, {"Iptc.Application2.Keywords", "야외"}};
    return m;
}

// The viewer reads both files' EXIF and the descriptive record, follows the photo it is handed and
// never takes a late result for the photo it showed before.
TEST_F(SidebarFixture, ViewerLoadsFollowsAndDropsLateResults) {
    const PhotoItem a = jpeg("A.JPG", camera("R5", 400, "Alpha"));
    const PhotoItem b = jpeg("B.JPG", camera("R6", 800, "Beta"));
    QWidget* panel = SidebarPanels::createMetadataView(a, nullptr);
    auto* view = qobject_cast<SidebarMetadataView*>(panel);
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &SidebarMetadataView::loaded);
    view->resize(260, 600);
    view->show();
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "카메라"), QStringLiteral("R5"));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "ISO"), QStringLiteral("400"));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "제목"), QStringLiteral("Alpha"));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "키워드"), QStringLiteral("야외"));
    // Values from files are drawn as plain text.
    for (QLabel* label : view->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // A new rating of the same photo shows at once, without a read.
    PhotoItem rated = a;
    rated.rating = 4;
    EXPECT_TRUE(SidebarPanels::setSidebarPanelPhoto(view, rated));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "별점"), QStringLiteral("★★★★"));

    // A to B and quickly back to A: only A's latest read may land.
    const int reads = int(loaded.count());
    SidebarPanels::setSidebarPanelPhoto(view, b);
    EXPECT_EQ(view->items().first().value, QStringLiteral("B.JPG"));
    SidebarPanels::setSidebarPanelPhoto(view, a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > reads; }, 5000));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "카메라"), QStringLiteral("R5"));
    SidebarPanels::setSidebarPanelPhoto(view, b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return valueOfSidebarPanels(view->items(), "카메라") == QStringLiteral("R6"); }, 5000));
    EXPECT_EQ(valueOfSidebarPanels(view->items(), "제목"), QStringLiteral("Beta"));

    // Saved elsewhere: seen after the panel comes on screen again.
    XMPService::IPTCMetadata m = *XMPService::readIPTCMetadata(b.jpgURL);
    m.title = "Gamma";
    ASSERT_TRUE(XMPService::writeIPTCMetadata(b.jpgURL, m));
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return valueOfSidebarPanels(view->items(), "제목") == QStringLiteral("Gamma"); }, 5000));
    delete panel;
}

// The editor writes its five fields and leaves the file's other values as they were; another photo
// drops the unsaved text and each photo loads its file's values; a save shows a turning ring in
// its button; a long file name is shortened in its middle.
TEST_F(SidebarFixture, EditorSavesDropsUnsavedTextOnAnotherPhotoAndReverts) {
    Fixtures::Metadata meta;
    meta.iptc = {{"Iptc.Application2.ObjectName", "Old"},
                 {"Iptc.Application2.City", "Busan"},
                 {"Iptc.Application2.SpecialInstructions", "no crop"},
                 {"Iptc.Application2.Keywords", "야외"}};
    const PhotoItem a = jpeg("A.JPG", meta);
    XMPService::IPTCMetadata terms = *XMPService::readIPTCMetadata(a.jpgURL);
    terms.usageTerms = "editorial";
    ASSERT_TRUE(XMPService::writeIPTCMetadata(a.jpgURL, terms));
    const PhotoItem b = jpeg("B.JPG", camera("R6", 100, "Bee"));

    auto* editor = qobject_cast<SidebarMetadataEditor*>(SidebarPanels::createMetadataEditor(a, nullptr));
    ASSERT_NE(editor, nullptr);
    editor->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    EXPECT_EQ(editor->value("title"), QStringLiteral("Old"));
    EXPECT_EQ(editor->value("keywords"), QStringLiteral("야외"));

    // Another photo and back: what was typed and not saved is gone, each photo shows its file.
    type(*editor, "title", QStringLiteral("unsaved"));
    SidebarPanels::setSidebarPanelPhoto(editor, b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    EXPECT_EQ(editor->value("title"), QStringLiteral("Bee"));
    SidebarPanels::setSidebarPanelPhoto(editor, a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    EXPECT_EQ(editor->value("title"), QStringLiteral("Old"));

    type(*editor, "title", QStringLiteral("  제목  \n"));
    type(*editor, "keywords", QStringLiteral("  two words , second,,"));
    QSignalSpy finished(editor, &SidebarMetadataEditor::saveFinished);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Until the write's answer is back, the button holds only the turning ring.
    EXPECT_TRUE(editor->isSaving());
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    EXPECT_TRUE(editor->saveButton()->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    EXPECT_FALSE(editor->revertButton()->isEnabled());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("저장"));
    EXPECT_FALSE(editor->saveButton()->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(Shown::texts(editor, QStringLiteral("savedMark")).value(0).startsWith(QStringLiteral("저장됨 ")));
    const auto back = XMPService::readIPTCMetadata(a.jpgURL);
    EXPECT_EQ(back->title, QStringLiteral("제목"));
    EXPECT_EQ(back->keywords, (QStringList{"two words", "second"}));
    EXPECT_EQ(back->city, QStringLiteral("Busan"));
    EXPECT_EQ(back->instructions, QStringLiteral("no crop"));
    EXPECT_EQ(back->usageTerms, QStringLiteral("editorial"));

    // Revert drops what was typed and shows the file again.
    type(*editor, "creator", QStringLiteral("typo"));
    QTest::mouseClick(editor->revertButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    EXPECT_TRUE(editor->value("creator").isEmpty());

    // An emptied title is gone from the JPEG, not back on the next load.
    type(*editor, "title", QString());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(XMPService::readIPTCMetadata(a.jpgURL)->title.isEmpty());
    QTest::mouseClick(editor->revertButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    EXPECT_TRUE(editor->value("title").isEmpty());
    EXPECT_EQ(editor->value("keywords"), QStringLiteral("two words, second"));

    // A failed save (a read-only file, a file gone) says "저장 실패", keeps the text and the earlier
    // saved mark.
    const std::function<bool()> breakFile[] = {
        [&] { return QFile::setPermissions(a.jpgURL, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther); },
        [&] { return QFile::setPermissions(a.jpgURL, QFile::ReadOwner | QFile::WriteOwner) && QFile::remove(a.jpgURL); },
    };
    for (const auto& broken : breakFile) {
        ASSERT_TRUE(broken());
        type(*editor, "title", QStringLiteral("again"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(Shown::texts(editor, QStringLiteral("saveError")), QStringList{QStringLiteral("저장 실패")});
        EXPECT_EQ(Shown::texts(editor, QStringLiteral("savedMark")).size(), 1);
        EXPECT_EQ(editor->value("title"), QStringLiteral("again"));
    }
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->revertButton()->isEnabled());

    // A long name keeps its start and its type, shortened in the middle.
    const QString longName = QStringLiteral("IMG_20260518_wedding_ceremony_first_dance_under_the_lights_0001.JPG");
    SidebarPanels::setSidebarPanelPhoto(editor, jpeg(longName, {}));
    editor->resize(220, 600);
    auto* name = editor->findChild<QLabel*>(QStringLiteral("fileName"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->text().contains(QChar(0x2026)); }, 5000)) << name->text().toStdString();
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("IMG_2026"))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("0001.JPG"))) << name->text().toStdString();
    EXPECT_TRUE(name->toolTip().contains(longName));
    delete editor;
}

}  // namespace
