// The metadata editor on real files: what it shows, what a save writes, what the store mirrors.
#include "metadata/MetadataEditorSheet.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using MetadataEditorSheetM = XMPService::IPTCMetadata;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        StoreServices services;
        services.defaults = defaults.get();
        store = std::make_unique<PhotoStore>(services);
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    // A JPEG holding the given IPTC values.
    PhotoItem jpeg(const QString& name, const QMap<QString, QString>& iptc = {}) {
        Fixtures::JpegSpec spec;
        spec.meta.iptc = iptc;
        EXPECT_TRUE(Fixtures::writeJpeg(file(name), spec));
        return PhotoItem{.jpgURL = file(name)};
    }

    // Opens the editor on the store's request and waits for its read.
    std::unique_ptr<MetadataEditorSheet> open(MetadataEditorMode request) {
        store->metadataEditorMode = request;
        auto sheet = std::make_unique<MetadataEditorSheet>(*store);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isLoaded(); }, 5000));
        return sheet;
    }

    static QMessageBox* alertOf(MetadataEditorSheet& sheet) {
        for (QMessageBox* box : sheet.findChildren<QMessageBox*>(QStringLiteral("savedAlert")))
            if (box->isVisible()) return box;
        return nullptr;
    }

    QMessageBox* saveAndWait(MetadataEditorSheet& sheet) {
        QSignalSpy finished(&sheet, &MetadataEditorSheet::saveFinished);
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        EXPECT_TRUE(finished.wait(10000));
        return alertOf(sheet);
    }

    static QWidget* input(MetadataEditorSheet& sheet, const QString& key) {
        return sheet.findChild<QWidget*>(QStringLiteral("field_") + key);
    }
    static QCheckBox* applySwitch(MetadataEditorSheet& sheet, const QString& key) {
        return sheet.findChild<QCheckBox*>(QStringLiteral("apply_") + key);
    }
    // The automatic keyword chips on show.
    static QStringList autoKeywords(MetadataEditorSheet& sheet) {
        QStringList out;
        for (const QPushButton* b : sheet.findChildren<QPushButton*>(QStringLiteral("autoKeyword")))
            if (b->isVisibleTo(&sheet)) out << b->text();
        return out;
    }

    // Replaces a field's text as typing or pasting does (Hangul and symbols included).
    static void type(MetadataEditorSheet& sheet, const QString& key, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(input(sheet, key));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
};

const QString kTitle = QStringLiteral("Iptc.Application2.ObjectName");
const QString kByline = QStringLiteral("Iptc.Application2.Byline");
const QString kCity = QStringLiteral("Iptc.Application2.City");

// Three photos with their own titles: a save without edits keeps them (the differing field starts
// off); a typed title then reaches all three while usage terms and city stay untouched; while the
// files are written the save button turns a ring in place of its label.
TEST_F(EditorFixture, BatchKeepsDifferingValuesAndAppliesTypedOnes) {
    QList<PhotoItem> photos{jpeg("A.JPG", {{kTitle, "Title A"}, {kByline, "Kim"}, {kCity, "Seoul"}}),
                            jpeg("B.JPG", {{kTitle, "Title B"}, {kByline, "Kim"}}),
                            jpeg("C.JPG", {{kTitle, "Title C"}, {kByline, "Kim"}})};
    MetadataEditorSheetM terms;
    terms.usageTerms = "editorial only";
    ASSERT_TRUE(XMPService::writeIPTCToXMPSidecar(photos[1].jpgURL, terms));
    store->photos = photos;
    store->selectedPhotoIDs = QSet<QUuid>{photos[2].id, photos[0].id, photos[1].id};

    auto sheet = open(MetadataEditorMode::batch);
    EXPECT_EQ(Shown::texts(sheet.get(), "sheetTitle").value(0), QStringLiteral("메타데이터 배치 편집"));
    EXPECT_EQ(Shown::texts(sheet.get(), "sheetSubtitle").value(0), QStringLiteral("(3장)"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("일괄 적용 (3장)"));
    EXPECT_EQ(sheet->value("title"), QString());
    EXPECT_EQ(sheet->value("creator"), QStringLiteral("Kim"));
    EXPECT_FALSE(applySwitch(*sheet, "title")->isChecked());
    EXPECT_TRUE(applySwitch(*sheet, "creator")->isChecked());
    EXPECT_FALSE(applySwitch(*sheet, "city")->isChecked());
    EXPECT_EQ(Shown::texts(sheet.get(), "applySummary").value(0), QStringLiteral("4개 필드 → 3장에 적용"));

    const QByteArray before = readAll(photos[0].jpgURL);
    QMessageBox* alert = saveAndWait(*sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("메타데이터 저장 완료"));
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("3개 파일에")));
    EXPECT_EQ(readAll(photos[0].jpgURL), before);  // nothing changed, nothing rewritten
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(XMPService::readIPTCMetadata(photos[i].jpgURL)->title, QStringLiteral("Title %1").arg(QChar('A' + i)));
    alert->done(0);

    // Typing a title turns its switch on: the typed title is meant for all three.
    type(*sheet, "title", "Wedding");
    EXPECT_TRUE(applySwitch(*sheet, "title")->isChecked());
    EXPECT_EQ(Shown::texts(sheet.get(), "applySummary").value(0), QStringLiteral("5개 필드 → 3장에 적용"));
    QSignalSpy finished(sheet.get(), &MetadataEditorSheet::saveFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // While the files are written the button holds only a turning ring.
    EXPECT_TRUE(sheet->isSaving());
    EXPECT_TRUE(sheet->saveButton()->text().isEmpty());
    EXPECT_TRUE(sheet->saveButton()->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("일괄 적용 (3장)"));
    EXPECT_FALSE(sheet->saveButton()->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    alert = alertOf(*sheet);
    ASSERT_NE(alert, nullptr);
    for (const PhotoItem& p : photos) {
        const auto back = XMPService::readIPTCMetadata(p.jpgURL);
        EXPECT_EQ(back->title, QStringLiteral("Wedding"));
        EXPECT_EQ(back->creator, QStringLiteral("Kim"));
    }
    EXPECT_EQ(XMPService::readIPTCMetadata(photos[0].jpgURL)->city, QStringLiteral("Seoul"));
    EXPECT_EQ(XMPService::readIPTCMetadata(photos[1].jpgURL)->usageTerms, QStringLiteral("editorial only"));
    EXPECT_TRUE(XMPService::readIPTCMetadata(photos[2].jpgURL)->city.isEmpty());
    // The store carries the saved values.
    for (const PhotoItem& p : store->photos()) EXPECT_EQ(p.iptcTitle, QStringLiteral("Wedding"));
    // Confirming a successful save closes the editor.
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 2000));
}

// One photo through the editor, read back by exiftool: the JPEG's IPTC and the sidecar's title;
// a RAW gets only its sidecar, which keeps rating, label and another program's namespace.
TEST_F(EditorFixture, SingleSaveReadsBackWithExifTool) {
    QDir().mkpath(file("jpg"));
    QDir().mkpath(file("raw"));
    const PhotoItem jpg = jpeg("jpg/IMG_1.JPG");
    const QString rawPath = file("raw/IMG_1.CR2");
    ASSERT_TRUE(Fixtures::writeRaw(rawPath));
    Fixtures::SidecarSpec sidecar;
    sidecar.rating = 4;
    sidecar.label = "Green";
    sidecar.attributes = {{"crs:Exposure2012", "+0.50"}};
    ASSERT_TRUE(Fixtures::writeSidecar(file("raw/IMG_1.xmp"), sidecar));
    const PhotoItem raw{.jpgURL = rawPath};
    const QByteArray rawBefore = readAll(rawPath);
    store->photos = QList<PhotoItem>{jpg, raw};
    const QString title = QStringLiteral("A & B <x>");

    for (const PhotoItem& p : {jpg, raw}) {
        store->selectedPhotoID = p.id;
        auto sheet = open(MetadataEditorMode::single);
        EXPECT_EQ(Shown::texts(sheet.get(), "sheetSubtitle").value(0), QStringLiteral("— IMG_1.") + QFileInfo(p.jpgURL).suffix());
        EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("저장"));
        EXPECT_TRUE(Shown::texts(sheet.get(), "applySummary").value(0).isEmpty());
        type(*sheet, "title", title);
        auto* caption = input(*sheet, "description");
        caption->setFocus();
        QTest::keyClicks(caption, "Caption");
        type(*sheet, "creator", "Kim");
        type(*sheet, "copyright", "© 2026 Kim");
        type(*sheet, "keywords", "야외, 인물");
        // New chips show once the layout has placed them.
        QTRY_COMPARE(Shown::texts(sheet.get(), "keyword"), (QStringList{"야외", "인물"}));
        ASSERT_NE(saveAndWait(*sheet), nullptr);
        const auto back = XMPService::readIPTCMetadata(p.jpgURL);
        EXPECT_EQ(back->title, title);
        EXPECT_EQ(back->keywords, (QStringList{"야외", "인물"}));
        const PhotoItem& entry = store->photos()[store->idx(p.id).value()];
        EXPECT_EQ(entry.iptcTitle, title);
        EXPECT_EQ(entry.keywords, (QStringList{"야외", "인물"}));
    }
    EXPECT_EQ(readAll(rawPath), rawBefore);
    const auto rating = XMPService::readRating(rawPath);
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->rating, 4);
    EXPECT_EQ(rating->label, QStringLiteral("Green"));
    EXPECT_TRUE(readAll(file("raw/IMG_1.xmp")).contains("Exposure2012"));

    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QJsonObject tags = ExifTool::read(jpg.jpgURL, {"-IPTC:all"});
    EXPECT_EQ(tags.value("IPTC:ObjectName").toString(), title);
    EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), QStringLiteral("Caption"));
    EXPECT_EQ(tags.value("IPTC:By-line").toString(), QStringLiteral("Kim"));
    EXPECT_EQ(tags.value("IPTC:CopyrightNotice").toString(), QStringLiteral("© 2026 Kim"));
    EXPECT_EQ(tags.value("IPTC:Keywords").toArray(), (QJsonArray{"야외", "인물"}));
    EXPECT_EQ(ExifTool::read(file("jpg/IMG_1.xmp"), {"-XMP:Title"}).value("XMP:Title").toString(), title);
    const QJsonObject side = ExifTool::read(file("raw/IMG_1.xmp"), {"-XMP:Title", "-XMP:Rating", "-XMP:Label", "-XMP-crs:Exposure2012"});
    EXPECT_EQ(side.value("XMP:Title").toString(), title);
    EXPECT_EQ(side.value("XMP:Rating").toInt(), 4);
    EXPECT_EQ(side.value("XMP:Label").toString(), QStringLiteral("Green"));
    EXPECT_TRUE(side.contains("XMP:Exposure2012"));
}

// Nothing could be written: the alert says so, names the file, and the editor stays open with
// what was typed; the store keeps its old values.
TEST_F(EditorFixture, FailureIsReportedAndNothingIsMirrored) {
    PhotoItem gone = jpeg("GONE.JPG");
    store->photos = QList<PhotoItem>{gone};
    store->selectedPhotoID = gone.id;
    auto sheet = open(MetadataEditorMode::single);
    ASSERT_TRUE(QFile::remove(gone.jpgURL));
    type(*sheet, "title", "lost?");
    QMessageBox* alert = saveAndWait(*sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("메타데이터 저장 실패"));
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("0개 파일에")));
    EXPECT_TRUE(alert->text().contains(QStringLiteral("GONE.JPG")));
    EXPECT_TRUE(store->photos()[0].iptcTitle.isEmpty());
    const QPointer<QMessageBox> shown(alert);
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->value("title"), QStringLiteral("lost?"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

// Typing before the read has finished is never overwritten; the file's other values still arrive;
// fields the file leaves empty take the list entry's values; Return in a field adds no keyword.
TEST_F(EditorFixture, LoadFillsOnlyUntouchedFieldsAndFallsBackToTheEntry) {
    PhotoItem p = jpeg("P.JPG", {{kTitle, "From file"}, {kByline, "Kim"}});
    p.iptcCity = "Busan";
    p.keywords = {"x", "y"};
    store->photos = QList<PhotoItem>{p};
    store->selectedPhotoID = p.id;
    store->metadataEditorMode = MetadataEditorMode::single;
    MetadataEditorSheet sheet(*store);
    sheet.show();
    EXPECT_FALSE(sheet.saveButton()->isEnabled());  // nothing to save before the values are in
    type(sheet, "title", "Typed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isLoaded(); }, 5000));
    EXPECT_EQ(sheet.value("title"), QStringLiteral("Typed"));
    EXPECT_EQ(sheet.value("creator"), QStringLiteral("Kim"));
    EXPECT_EQ(sheet.value("city"), QStringLiteral("Busan"));
    EXPECT_TRUE(sheet.value("usageTerms").isEmpty());

    // Return in a field is no button press: the automatic keywords stay out, nothing is saved.
    ASSERT_TRUE(sheet.value("keywords").isEmpty());
    QTest::keyClick(input(sheet, "title"), Qt::Key_Return);
    EXPECT_TRUE(sheet.value("keywords").isEmpty());
    EXPECT_FALSE(sheet.isSaving());
    EXPECT_EQ(alertOf(sheet), nullptr);

    // Automatic keywords: a chip adds one, "모두 추가" the rest, a chip's x removes it.
    EXPECT_EQ(autoKeywords(sheet), (QStringList{"x", "y"}));
    type(sheet, "keywords", "y");
    sheet.addAllKeywords();
    EXPECT_EQ(sheet.value("keywords"), QStringLiteral("y, x"));
    auto* remove = sheet.findChildren<QToolButton*>(QStringLiteral("removeKeyword")).first();
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(sheet.value("keywords"), QStringLiteral("x"));
    type(sheet, "keywords", "a, b,,c ,  ");
    QTRY_COMPARE(Shown::texts(&sheet, "keyword"), (QStringList{"a", "b", "c"}));
}

// The store changing while the editor is open: the photos, counts and header follow it, the mode
// too, and what was typed and switched stays; no file is read again.
TEST_F(EditorFixture, TheModeFollowsTheStoreAndKeepsWhatWasTyped) {
    const QList<PhotoItem> photos{jpeg("A.JPG", {{kTitle, "T"}}), jpeg("B.JPG", {{kTitle, "T"}}), jpeg("C.JPG", {{kTitle, "T"}})};
    store->photos = photos;
    store->selectedPhotoIDs = QSet<QUuid>{photos[0].id, photos[1].id, photos[2].id};
    auto sheet = open(MetadataEditorMode::batch);
    QSignalSpy loaded(sheet.get(), &MetadataEditorSheet::loaded);
    type(*sheet, "creator", "Kim");
    applySwitch(*sheet, "city")->click();

    // Another program removes a photo: the batch is two photos now.
    store->photos.mutate([](QList<PhotoItem>& list) { list.removeAt(2); });
    EXPECT_EQ(Shown::texts(sheet.get(), "sheetSubtitle").value(0), QStringLiteral("(2장)"));
    EXPECT_EQ(Shown::texts(sheet.get(), "applySummary").value(0), QStringLiteral("6개 필드 → 2장에 적용"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("일괄 적용 (2장)"));
    EXPECT_EQ(sheet->value("title"), QStringLiteral("T"));
    EXPECT_EQ(sheet->value("creator"), QStringLiteral("Kim"));

    // The request turns to one photo: the single editor on the focused photo, switches hidden.
    store->selectedPhotoID = photos[1].id;
    store->metadataEditorMode = MetadataEditorMode::single;
    EXPECT_EQ(Shown::texts(sheet.get(), "sheetTitle").value(0), QStringLiteral("메타데이터 편집"));
    EXPECT_EQ(Shown::texts(sheet.get(), "sheetSubtitle").value(0), QStringLiteral("— B.JPG"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("저장"));
    EXPECT_FALSE(applySwitch(*sheet, "title")->isVisible());
    EXPECT_TRUE(Shown::texts(sheet.get(), "applySummary").isEmpty());
    // And back to the batch: the switches as they were left.
    store->metadataEditorMode = MetadataEditorMode::batch;
    EXPECT_TRUE(applySwitch(*sheet, "city")->isVisible());
    EXPECT_TRUE(applySwitch(*sheet, "city")->isChecked());
    EXPECT_EQ(sheet->value("creator"), QStringLiteral("Kim"));
    BackgroundWork::finish();
    EXPECT_EQ(loaded.size(), 0);
}

// Escape alone keeps the editor (and what was typed); Ctrl+Escape cancels; Ctrl+Return saves.
TEST_F(EditorFixture, KeysOfTheSheet) {
    PhotoItem p = jpeg("K.JPG");
    store->photos = QList<PhotoItem>{p};
    store->selectedPhotoID = p.id;
    auto sheet = open(MetadataEditorMode::single);
    type(*sheet, "title", "T");
    QTest::keyClick(input(*sheet, "title"), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(input(*sheet, "title"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alertOf(*sheet) != nullptr; }, 5000));
    EXPECT_EQ(XMPService::readIPTCMetadata(p.jpgURL)->title, QStringLiteral("T"));
    alertOf(*sheet)->done(0);
    QTest::keyClick(input(*sheet, "title"), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(EditorFixture, TemplatesAreSavedAppliedAndDeleted) {
    PhotoItem p = jpeg("T.JPG");
    store->photos = QList<PhotoItem>{p};
    store->selectedPhotoID = p.id;
    auto sheet = open(MetadataEditorMode::single);
    QComboBox* picker = sheet->templatePicker();
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("선택..."));
    EXPECT_FALSE(sheet->templateDeleteButton()->isEnabled());
    type(*sheet, "usageTerms", "terms");
    type(*sheet, "city", "Seoul");
    EXPECT_FALSE(sheet->templateSaveButton()->isEnabled());  // neither creator nor copyright
    type(*sheet, "copyright", "© Kim");
    EXPECT_TRUE(sheet->templateSaveButton()->isEnabled());

    // The save-template sheet: an empty name cannot be saved, a cancelled name comes back.
    QDialog* dialog = sheet->openSaveTemplate();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("templateName"));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("templateSaveConfirm"));
    EXPECT_FALSE(confirm->isEnabled());
    name->insert("Studio");
    dialog->reject();
    dialog = sheet->openSaveTemplate();
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("templateName"))->text(), QStringLiteral("Studio"));
    auto* confirm2 = dialog->findChild<QPushButton*>(QStringLiteral("templateSaveConfirm"));
    QTest::mouseClick(confirm2, Qt::LeftButton);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Studio"));
    EXPECT_TRUE(sheet->templateDeleteButton()->isEnabled());
    dialog = sheet->openSaveTemplate();
    EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("templateName"))->text().isEmpty());
    dialog->reject();

    // Applying: rights always, place only where the template has a value; title never.
    type(*sheet, "title", "mine");
    sheet->applyTemplate(MetadataTemplate{"X", "Lee", "", "", "", "", "KR"});
    EXPECT_EQ(sheet->value("creator"), QStringLiteral("Lee"));
    EXPECT_TRUE(sheet->value("copyright").isEmpty());
    EXPECT_TRUE(sheet->value("usageTerms").isEmpty());
    EXPECT_EQ(sheet->value("city"), QStringLiteral("Seoul"));
    EXPECT_EQ(sheet->value("country"), QStringLiteral("KR"));
    EXPECT_EQ(sheet->value("title"), QStringLiteral("mine"));
    picker->setCurrentIndex(1);  // already chosen: nothing happens
    EXPECT_TRUE(sheet->value("copyright").isEmpty());
    picker->setCurrentIndex(0);  // "선택..." changes no field
    EXPECT_EQ(sheet->value("creator"), QStringLiteral("Lee"));
    picker->setCurrentIndex(1);  // choosing "Studio" again puts its values back
    EXPECT_EQ(sheet->value("copyright"), QStringLiteral("© Kim"));
    EXPECT_EQ(sheet->value("usageTerms"), QStringLiteral("terms"));

    // The next presentation offers it; deleting resets the picker and keeps the fields.
    sheet.reset();
    sheet = open(MetadataEditorMode::single);
    ASSERT_EQ(sheet->templatePicker()->count(), 2);
    sheet->templatePicker()->setCurrentIndex(1);
    EXPECT_EQ(sheet->value("copyright"), QStringLiteral("© Kim"));
    QTest::mouseClick(sheet->templateDeleteButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->templatePicker()->count(), 1);
    EXPECT_EQ(sheet->templatePicker()->currentIndex(), 0);
    EXPECT_EQ(sheet->value("copyright"), QStringLiteral("© Kim"));
    EXPECT_TRUE(MetadataTemplates::load(*defaults).isEmpty());
}

}  // namespace
