// The batch sheet's own rules on a store filled by hand, driven through its controls.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "batch/BatchProcessView.h"
#include "batch/WatermarkPreviewView.h"
#include "store/PhotoStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<PhotoItem> listOf(const QString& folder, int photos, int ratedFrom = 99) {
    QList<PhotoItem> list;
    PhotoItem parent;
    parent.jpgURL = QStringLiteral("/");
    parent.isParentFolder = true;
    list.append(parent);
    PhotoItem sub;
    sub.jpgURL = folder + "/sub";
    sub.isFolder = true;
    list.append(sub);
    for (int i = 0; i < photos; ++i) {
        PhotoItem p;
        p.jpgURL = folder + QStringLiteral("/IMG_%1.JPG").arg(i + 1);
        p.rating = i >= ratedFrom ? 3 : 0;
        list.append(p);
    }
    return list;
}

QAbstractButton* button(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QAbstractButton* segment(QWidget* root, const QString& picker, const QString& text) {
    auto* row = root->findChild<QWidget*>(picker);
    return row ? button(row, text) : nullptr;
}

QString text(QWidget* root, const QString& name) { return root->findChild<QLabel*>(name)->text(); }

struct Sheet {
    PhotoStore store;
    QWidget host;
    BatchProcessView* view = nullptr;
    void open() {
        view = new BatchProcessView(store, &host);
        view->setAttribute(Qt::WA_DeleteOnClose);
        host.show();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
};

}  // namespace

TEST(BatchProcessView, OpeningPicksTheSourceAndTheDestination) {
    Sheet s;
    s.store.photos = listOf("/Photos/Shoot", 5, 3);
    s.store.folderURL = QStringLiteral("/Photos/Shoot");
    QList<QUuid> ids;
    for (const PhotoItem& p : s.store.photos()) ids.append(p.id);
    s.store.selectedPhotoIDs = QSet<QUuid>{ids[2]};
    s.open();
    EXPECT_EQ(s.view->sourceMode(), BatchProcessView::SourceMode::filtered);
    EXPECT_TRUE(segment(s.view, "sourcePicker", "필터된 사진")->isChecked());
    EXPECT_EQ(text(s.view, "sourceCount"), QStringLiteral("5장"));  // folder rows never count
    EXPECT_EQ(s.view->destinationURL(), QStringLiteral("/Photos/Shoot/BatchOutput"));
    EXPECT_EQ(text(s.view, "destination"), QStringLiteral("BatchOutput"));

    // Selected photos hidden by the filter still count, in list order; folders never do.
    s.store.minimumRatingFilter = 3;
    s.store.selectedPhotoIDs = QSet<QUuid>{ids[6], ids[1], ids[2], ids[4]};
    segment(s.view, "sourcePicker", "선택한 사진")->click();
    EXPECT_EQ(text(s.view, "sourceCount"), QStringLiteral("3장"));
    const QList<PhotoItem> chosen = s.view->sourcePhotos();
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[0].id, ids[2]);
    EXPECT_EQ(chosen[2].id, ids[6]);
    segment(s.view, "sourcePicker", "필터된 사진")->click();
    EXPECT_EQ(text(s.view, "sourceCount"), QStringLiteral("2장"));
    segment(s.view, "sourcePicker", "전체 사진")->click();
    EXPECT_EQ(text(s.view, "sourceCount"), QStringLiteral("5장"));
    // The preview shows the first photo of the filtered list whatever the source.
    auto* preview = s.view->findChild<WatermarkPreviewView*>("watermarkPreview");
    ASSERT_TRUE(preview->state().photo.has_value());
    EXPECT_EQ(preview->state().photo->id, ids[5]);
}

TEST(BatchProcessView, TwoSelectedAndNoFolderNeedAChosenDestination) {
    Sheet s;
    s.store.photos = listOf("/x", 3);
    QList<QUuid> ids;
    for (const PhotoItem& p : s.store.photos()) ids.append(p.id);
    s.store.selectedPhotoIDs = QSet<QUuid>{ids[2], ids[3]};
    s.open();
    EXPECT_EQ(s.view->sourceMode(), BatchProcessView::SourceMode::selected);
    EXPECT_EQ(text(s.view, "destination"), QStringLiteral("폴더를 선택하세요"));
    QAbstractButton* start = button(s.view, "시작");
    EXPECT_FALSE(start->isEnabled());

    // The folder chooser sets the destination as chosen (no BatchOutput appended).
    QTemporaryDir dir;
    button(s.view, "선택...")->click();
    auto* chooser = s.view->findChild<QFileDialog*>("destinationChooser");
    ASSERT_NE(chooser, nullptr);
    emit chooser->fileSelected(dir.path());
    chooser->close();
    EXPECT_EQ(s.view->destinationURL(), dir.path());
    EXPECT_TRUE(start->isEnabled());
    s.store.selectedPhotoIDs = QSet<QUuid>{ids[1]};  // only a folder: nothing to process
    EXPECT_EQ(text(s.view, "sourceCount"), QStringLiteral("0장"));
    EXPECT_FALSE(start->isEnabled());
}

TEST(BatchProcessView, RowsFollowThePresetFormatAndLogo) {
    Sheet s;
    s.store.photos = listOf("/x", 1);
    s.open();
    auto* custom = s.view->findChild<QLineEdit*>("customWidth");
    EXPECT_FALSE(custom->isVisible());
    segment(s.view, "resizePicker", "직접 입력")->click();
    EXPECT_TRUE(custom->isVisible());
    EXPECT_EQ(custom->text(), QStringLiteral("2000"));
    custom->setText(QStringLiteral("1600px"));
    EXPECT_EQ(s.view->buildOptions().targetWidth, 0);
    custom->setText(QStringLiteral("+1600"));
    EXPECT_EQ(s.view->buildOptions().targetWidth, 1600);
    segment(s.view, "resizePicker", "3000px")->click();
    EXPECT_FALSE(custom->isVisible());
    EXPECT_EQ(s.view->buildOptions().targetWidth, 3000);
    segment(s.view, "resizePicker", "직접 입력")->click();
    EXPECT_EQ(custom->text(), QStringLiteral("+1600"));  // kept for later

    auto* quality = s.view->findChild<QSlider*>("qualitySlider");
    EXPECT_TRUE(quality->isVisible());
    quality->setValue(80);
    segment(s.view, "formatPicker", "16bit TIFF")->click();
    EXPECT_FALSE(quality->isVisible());
    EXPECT_TRUE(button(s.view, "X") == nullptr || !button(s.view, "X")->isVisible());
    segment(s.view, "formatPicker", "JPEG")->click();
    EXPECT_DOUBLE_EQ(s.view->buildOptions().quality, 0.8);

    auto* logoScale = s.view->findChild<QSlider*>("logoScaleSlider");
    EXPECT_FALSE(logoScale->isVisible());
    button(s.view, "로고 선택")->click();
    auto* chooser = s.view->findChild<QFileDialog*>("logoChooser");
    ASSERT_NE(chooser, nullptr);
    emit chooser->fileSelected(QStringLiteral("/somewhere/logo.png"));
    chooser->close();
    EXPECT_TRUE(logoScale->isVisible());
    EXPECT_EQ(text(s.view, "logoName"), QStringLiteral("logo.png"));
    button(s.view, "X")->click();
    EXPECT_FALSE(logoScale->isVisible());
    EXPECT_FALSE(s.view->buildOptions().watermarkImageURL.has_value());
}

TEST(BatchProcessView, StopEndsTheRunWithAStoppedLineAndClosingLetsItFinish) {
    QTemporaryDir dir;
    const QString src = dir.filePath("Shoot");
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(800, 600);
    jpeg.content = Fixtures::Content::noise;
    ASSERT_TRUE(Fixtures::writeJpeg(src + "/A.JPG", jpeg));
    QList<PhotoItem> list;
    for (int i = 0; i < 300; ++i) list.append(PhotoItem{.jpgURL = src + "/A.JPG"});
    Sheet s;
    s.store.photos = list;
    s.store.folderURL = src;
    s.open();
    segment(s.view, "sourcePicker", "전체 사진")->click();
    segment(s.view, "formatPicker", "PNG")->click();
    button(s.view, "시작")->click();
    EXPECT_TRUE(s.view->isProcessing());
    EXPECT_TRUE(button(s.view, "중지")->isVisible());
    EXPECT_FALSE(button(s.view, "시작")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(s.view, "progressCount") != QStringLiteral("0 / 300"); }, 20000));
    button(s.view, "중지")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->resultMessage().has_value(); }, 60000));
    EXPECT_TRUE(s.view->resultMessage()->startsWith(QStringLiteral("중지됨: "))) << s.view->resultMessage()->toStdString();
    EXPECT_FALSE(s.view->isProcessing());
    EXPECT_TRUE(button(s.view, "시작")->isVisible());

    // A run whose sheet closes goes on and writes its files.
    QDir(src + "/BatchOutput").removeRecursively();
    segment(s.view, "formatPicker", "JPEG")->click();
    s.store.photos = QList<PhotoItem>{PhotoItem{.jpgURL = src + "/A.JPG"}};
    button(s.view, "시작")->click();
    s.view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(src + "/BatchOutput/A.jpg"); }, 20000));
    BackgroundWork::finish();  // the completion finds no sheet and does nothing
}
