// The metadata editor on real files in the running window: a photo whose values live in its own
// XMP packet shows them, and a save changes them there as well as in IPTC; a read-only photo is
// reported and left exactly as it was.
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow1Bar.h"
#include "metadata/MetadataEditorSheet.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "selection/ExifTool.h"
#include "support/Fixtures.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <mutex>

#include <sys/stat.h>

namespace {

// The toolbar's "메타데이터 편집" on the focused photo; the editor once it has read the file.
MetadataEditorSheet* openEditor(ComposedApp& app) {
    QMenu* menu = app.window.browsing()->row1()->exportMenu();
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("메타데이터 편집")) a->trigger();
    MetadataEditorSheet* sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        sheet = qobject_cast<MetadataEditorSheet*>(app.window.sheets().currentDialog());
        return sheet && sheet->isLoaded();
    }, 10000));
    return sheet;
}

QLineEdit* field(MetadataEditorSheet* sheet, const char* key) {
    return sheet->findChild<QLineEdit*>(QStringLiteral("field_") + QLatin1String(key));
}

void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    edit->insert(text);
}

// Ctrl+Escape, the editor's cancel.
void close(ComposedApp& app, MetadataEditorSheet* sheet) {
    QTest::keyClick(sheet, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.store().showMetadataEditor() && !sheet->isVisible(); }, 5000));
}

// Saves with the editor's button; the alert it shows.
QMessageBox* save(MetadataEditorSheet* sheet) {
    QSignalSpy finished(sheet, &MetadataEditorSheet::saveFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(finished.wait(20000));
    return sheet->findChild<QMessageBox*>(QStringLiteral("savedAlert"));
}

}  // namespace

TEST(MetadataEditorFiles, ValuesInTheFilesOwnXmpAreShownAndSavedThere) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString path = dir.filePath("IMG_0001.JPG");
    Fixtures::JpegSpec spec;
    spec.meta.xmp = {{"Xmp.dc.title", "lang=x-default Old XMP title"},
                     {"Xmp.dc.description", "lang=x-default Harbour at dusk"},
                     {"Xmp.photoshop.City", "Busan"}};
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    const QByteArray scan = Fixtures::jpegScanData(path);

    ComposedApp app(dir.path(), 1);
    MetadataEditorSheet* sheet = openEditor(app);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(sheet, "title")->text(), "Old XMP title");
    EXPECT_EQ(field(sheet, "city")->text(), "Busan");

    retype(field(sheet, "title"), "새 제목");
    QMessageBox* alert = save(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().startsWith("1개 파일에")) << alert->text().toStdString();

    // Every place the title lives says the new one; what the packet did not hold stays out of it.
    const QJsonObject tags = ExifTool::read(path, {"-XMP:all", "-IPTC:all"});
    EXPECT_EQ(tags.value("XMP:Title").toString(), "새 제목");
    EXPECT_EQ(tags.value("IPTC:ObjectName").toString(), "새 제목");
    EXPECT_EQ(tags.value("XMP:Description").toString(), "Harbour at dusk");
    EXPECT_EQ(tags.value("XMP:City").toString(), "Busan");
    EXPECT_FALSE(tags.contains("XMP:Country"));
    EXPECT_EQ(Fixtures::jpegScanData(path), scan);  // the picture itself untouched
    alert->buttons().first()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.store().showMetadataEditor(); }, 5000));
}

TEST(MetadataEditorFiles, AReadOnlyPhotoIsReportedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("IMG_0001.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(path));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));  // 0444
    const QByteArray before = Fixtures::readBytes(path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const ino_t inode = st.st_ino;

    ComposedApp app(dir.path(), 1);
    MetadataEditorSheet* sheet = openEditor(app);
    ASSERT_NE(sheet, nullptr);
    retype(field(sheet, "title"), "Title");
    QMessageBox* alert = save(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "메타데이터 저장 실패");
    EXPECT_TRUE(alert->text().contains("IMG_0001.JPG — 읽기 전용 파일")) << alert->text().toStdString();

    // The same file, byte for byte, with its mode; no sidecar beside it.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Fixtures::readBytes(path), before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("IMG_0001.xmp")));
    // The editor stays open with what was typed, for another try.
    alert->buttons().first()->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(field(sheet, "title")->text(), "Title");
    close(app, sheet);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Two photos, one of them read-only: the alert is titled as a partial failure, not as done, and
// names the photo left alone.
TEST(MetadataEditorFiles, ASaveThatMissesOnePhotoIsNotCalledDone) {
    QTemporaryDir dir;
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(name)));
    const QString locked = dir.filePath("IMG_0002.JPG");
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));  // 0444
    ComposedApp app(dir.path(), 2);
    app.store().selectAll();
    MetadataEditorSheet* sheet = openEditor(app);
    ASSERT_NE(sheet, nullptr);
    retype(field(sheet, "creator"), "Kim");
    QMessageBox* alert = save(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "메타데이터 저장 일부 실패");
    EXPECT_TRUE(alert->text().startsWith("1개 파일에")) << alert->text().toStdString();
    EXPECT_TRUE(alert->text().contains("IMG_0002.JPG — 읽기 전용 파일")) << alert->text().toStdString();
    alert->buttons().first()->click();
    close(app, sheet);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
}

// New metadata leaves the picture as it was: saving it from the editor decodes neither the photo's
// thumbnail nor its preview again, and its thumbnail on disk still serves a later opening.
TEST(MetadataEditorFiles, SavingMetadataDecodesNoPictureAgain) {
    QTemporaryDir dir, other;
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(name), spec));
    ASSERT_TRUE(Fixtures::writeJpeg(other.filePath("IMG_0100.JPG"), spec));

    // Every thumbnail extraction and screen-sized preview decode, by file.
    struct Decodes {
        std::mutex lock;
        QHash<QString, int> thumbnails, previews;
        int of(QHash<QString, int>& which, const QString& path) {
            std::lock_guard g(lock);
            return which.value(path);
        }
    };
    auto decodes = std::make_shared<Decodes>();
    ThumbnailLoader::shared().setExtractorForTesting([decodes](const QString& path, bool, int maxSize) {
        {
            std::lock_guard g(decodes->lock);
            ++decodes->thumbnails[path];
        }
        return ThumbnailLoader::extractThumbnail(path, maxSize);
    });
    PreviewPipeline::shared().setDecoderForTesting([decodes](const QString& source, double longEdge) {
        if (longEdge <= 0) return PreviewImageCache::loadFullResolution(source);
        {
            std::lock_guard g(decodes->lock);
            ++decodes->previews[source];
        }
        return PreviewImageCache::loadOptimized(source, longEdge);
    });
    const auto restore = qScopeGuard([] {
        ThumbnailLoader::shared().waitForIdle();
        PreviewPipeline::shared().waitForIdle();
        ThumbnailLoader::shared().setExtractorForTesting(nullptr);
        PreviewPipeline::shared().setDecoderForTesting(nullptr);
    });
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            ThumbnailLoader::shared().waitForIdle();
            PreviewPipeline::shared().waitForIdle();
        }
    };

    ComposedApp app(dir.path(), 2);
    const QString photo = app.shown(0).jpgURL;
    const auto& cached = app.parts.actions().cachedThumbnail;
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !cached(photo).isNull() && DiskThumbnailCache::shared().hasThumb(photo) &&
               preview->currentStage() >= PreviewStage::screen && !preview->isLoading();
    }, 20000));
    settle();
    const int thumbnails = decodes->of(decodes->thumbnails, photo);
    const int previews = decodes->of(decodes->previews, photo);
    ASSERT_GT(thumbnails + previews, 0);  // the counts see the decodes

    MetadataEditorSheet* sheet = openEditor(app);
    ASSERT_NE(sheet, nullptr);
    retype(field(sheet, "title"), "항구의 저녁");
    QMessageBox* alert = save(sheet);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->text().startsWith("1개 파일에")) << alert->text().toStdString();
    alert->buttons().first()->click();
    // The folder watcher has seen the write once the list holds the file's new size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown(0).jpgFileSize == QFileInfo(photo).size(); }, 30000));
    settle();
    EXPECT_EQ(decodes->of(decodes->thumbnails, photo), thumbnails);
    EXPECT_EQ(decodes->of(decodes->previews, photo), previews);
    EXPECT_FALSE(cached(photo).isNull());

    // The next opening, with nothing in memory: the thumbnail comes from disk.
    ThumbnailCache::shared().removeAll();
    ASSERT_TRUE(app.open(other.path(), 1));
    ASSERT_TRUE(app.open(dir.path(), 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cached(photo).isNull(); }, 20000));
    EXPECT_EQ(decodes->of(decodes->thumbnails, photo), thumbnails);
}
