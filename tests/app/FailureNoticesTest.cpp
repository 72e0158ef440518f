// Failures said where they are seen, in the running window: a move one of whose names is taken,
// an archive with entries that point outside it, a selection export with nothing to export, and
// and the status bar's counts while a filter narrows the list.
#include "ComposedApp.h"
#include "app/FilterControlsBar.h"
#include "app/GridStatusBar.h"
#include "app/ProgressStackOverlay.h"
#include "model/AppLogger.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

namespace {

const PhotoItem* photoNamed(ComposedApp& app, const QString& base) {
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder && !p.isParentFolder && QFileInfo(p.jpgURL).completeBaseName() == base) return &p;
    return nullptr;
}

int rowOf(ComposedApp& app, const QString& base) {
    const QList<PhotoItem> list = app.store().filteredPhotos();
    for (int r = 0; r < list.size(); ++r)
        if (!list[r].isFolder && QFileInfo(list[r].jpgURL).completeBaseName() == base) return r;
    return -1;
}

// The message on screen is kept until a click on it closes it.
void expectKeptAndClose(ComposedApp& app, const QString& message) {
    ToastOverlay* toast = app.window.toast();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->isVisible() && toast->isKept() && toast->text() == message; }, 5000))
        << toast->text().toStdString();
    QTest::mouseClick(toast, Qt::LeftButton, {}, toast->closeMarkRect().center());
    EXPECT_FALSE(app.store().showToast());
}

void writeZip(const QString& path, const QList<QByteArray>& names) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray jpeg = Fixtures::encodeJpeg(picture);
    for (const QByteArray& name : names) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, jpeg.size());
        archive_write_header(a, entry);
        archive_write_data(a, jpeg.constData(), size_t(jpeg.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace

// Only the sidecar's name is taken where the photo goes: the photo stays whole, and both the
// window and the log name the sidecar as the reason.
TEST(FailureNotices, AMoveRefusedForATakenNameSaysWhichName) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    // "새 폴더로 이동" makes (or takes) a folder inside the open one.
    const QString picked = shoot + QStringLiteral("/picked");
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)));
    ASSERT_TRUE(Fixtures::writeText(picked + QStringLiteral("/IMG_0001.xmp"), "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n"));
    ComposedApp app(shoot, 2, QSize(1440, 900));
    app.store().selectPhoto(photoNamed(app, QStringLiteral("IMG_0001"))->id, false, false);
    app.press(Qt::Key_3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.xmp")); }, 20000));

    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->itemViewportRect(rowOf(app, QStringLiteral("IMG_0001"))).center());
    ShellTest::answerWhenShown<QInputDialog>([picked](QInputDialog* dialog) {
        dialog->setTextValue(QFileInfo(picked).fileName());
        dialog->accept();
    });
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(grid->viewport(), grid->itemViewportRect(rowOf(app, QStringLiteral("IMG_0001"))).center(),
                                                 QStringLiteral("새 폴더로 이동*")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().fileMoveActive() && app.store().showToast(); }, 20000));
    const QString message = QStringLiteral("0장 이동 완료 (1장 실패)\nIMG_0001.JPG — 대상 폴더에 IMG_0001.xmp 파일이 이미 있습니다");
    EXPECT_EQ(app.store().toastMessage(), message);
    EXPECT_TRUE(QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.JPG")));
    EXPECT_TRUE(QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.xmp")));
    EXPECT_FALSE(QFileInfo::exists(picked + QStringLiteral("/IMG_0001.JPG")));
    ShellTest::shoot(&app.window, QStringLiteral("move-refused"));
    expectKeptAndClose(app, message);
    // The log names the file that was in the way.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QFile log(AppLogger::currentLogFile());
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("IMG_0001.xmp 파일이 이미 있습니다");
    }, 10000));
}

// A failure about a folder's photos is read as being about the folder on screen: once another
// folder with photos of the same names opens, it goes, and it does not come back there.
TEST(FailureNotices, AFailureAboutAFoldersPhotosGoesWhenAnotherFolderOpens) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    const QString other = dir.filePath(QStringLiteral("other"));
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)));
    ASSERT_TRUE(Fixtures::writeJpeg(other + QStringLiteral("/IMG_0001.JPG")));
    // Where the photo would go, its name is taken: the move leaves it where it is.
    ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/picked/IMG_0001.JPG")));
    ComposedApp app(shoot, 2, QSize(1440, 900));
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->itemViewportRect(rowOf(app, QStringLiteral("IMG_0001"))).center());
    ShellTest::answerWhenShown<QInputDialog>([](QInputDialog* dialog) {
        dialog->setTextValue(QStringLiteral("picked"));
        dialog->accept();
    });
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(grid->viewport(), grid->itemViewportRect(rowOf(app, QStringLiteral("IMG_0001"))).center(),
                                                 QStringLiteral("새 폴더로 이동*")));
    ToastOverlay* toast = app.window.toast();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().fileMoveActive() && toast->isVisible() && toast->isKept(); }, 20000));
    const QString failure = toast->text();
    ASSERT_TRUE(failure.startsWith(QStringLiteral("0장 이동 완료 (1장 실패)")) && failure.contains(QStringLiteral("IMG_0001.JPG")))
        << failure.toStdString();

    ASSERT_TRUE(app.open(other, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 5000)) << toast->text().toStdString();
    // A short notice shown and gone here does not bring it back.
    app.store().showToastMessage(QStringLiteral("확인"));
    app.store().showToast = false;
    EXPECT_FALSE(app.store().showToast());
    EXPECT_NE(app.store().toastMessage(), failure);
    ASSERT_TRUE(app.open(shoot, 2));
    EXPECT_FALSE(app.store().showToast() && app.store().toastMessage() == failure);
}

// An archive whose entries point outside it ("../", an absolute path) is refused, nothing of it
// is unpacked, and the window says why.
TEST(FailureNotices, AnArchiveWithUnsafeEntriesIsRefusedWithItsReason) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_0001.JPG")));
    ComposedApp app(shoot, 1);
    for (const QByteArray& bad : {QByteArray("../escaped.jpg"), QByteArray("/tmp/absolute.jpg")}) {
        SCOPED_TRACE(bad.constData());
        const QString zip = dir.filePath(QStringLiteral("photos.zip"));
        QFile::remove(zip);
        writeZip(zip, {"IMG_0100.jpg", bad});
        app.window.chooseZipFile = [zip] { return std::optional<QString>(zip); };
        ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("파일"), QStringLiteral("ZIP 파일 열기...")));
        const QString message = QStringLiteral("⚠️ 압축 파일을 열지 않았습니다: photos.zip\n폴더 밖을 가리키는 항목이 있습니다 (%1)")
                                    .arg(QString::fromUtf8(bad));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == message; }, 20000))
            << app.store().toastMessage().toStdString();
        EXPECT_EQ(app.store().folderURL(), QDir::cleanPath(shoot));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped.jpg"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/absolute.jpg")));
        expectKeptAndClose(app, message);
    }
}

// 셀렉 → 셀렉 내보내기... on a folder where nothing is rated, picked or commented says so.
TEST(FailureNotices, ASelectionExportWithNothingToExportSaysSo) {
    QTemporaryDir dir;
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_000%1.JPG").arg(i))));
    ComposedApp app(dir.path(), 3);
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("셀렉"), QStringLiteral("셀렉 내보내기...")));
    const QString message = QStringLiteral("⚠️ 내보낼 셀렉이 없습니다: 별점, 픽, G셀렉이나 코멘트가 있는 사진이 하나도 없습니다");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == message; }, 5000)) << app.store().toastMessage().toStdString();
    expectKeptAndClose(app, message);
}

// A list narrowed by a filter (a search, a quality filter from the sort menu) leaves the status
// bar's counts as they are: the selection and the folder's total, its size, nothing else.
TEST(FailureNotices, AFilteredListKeepsTheStatusBarToTheSelectionAndTheTotal) {
    QTemporaryDir dir;
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_000%1.JPG").arg(i))));
    ComposedApp app(dir.path(), 5, QSize(1440, 900));
    // Two photos carry the pick mark (as a client's file or the burst picker leaves it).
    for (const char* base : {"IMG_0002", "IMG_0004"})
        app.store().updatePhoto(photoNamed(app, QLatin1String(base))->id, [](PhotoItem& p) { p.isSpacePicked = true; });
    auto* bar = app.window.findChild<GridStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // The texts the bar shows, left to right, of its count group.
    const auto shownTexts = [&] {
        QStringList out;
        QList<QLabel*> labels = bar->totalLabel()->parentWidget()->findChildren<QLabel*>();
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        for (QLabel* l : labels)
            if (l->isVisibleTo(bar) && !l->text().isEmpty()) out << l->text();
        return out;
    };
    const QString size = bar->folderSizeLabel()->text();
    const auto photosShown = [&] {
        int n = 0;
        for (const PhotoItem& p : app.store().filteredPhotos()) n += p.isFolder || p.isParentFolder ? 0 : 1;
        return n;
    };
    app.store().selectPhoto(photoNamed(app, QStringLiteral("IMG_0004"))->id, false, false);

    auto* quality = app.window.findChild<QMenu*>(QStringLiteral("qualityFilterMenu"));
    ASSERT_NE(quality, nullptr);
    ASSERT_TRUE(ShellTest::chooseFromMenu(quality, QStringLiteral("스페이스 셀렉")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return photosShown() == 2; }, 5000)) << photosShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("선택: 1장"), QStringLiteral("/"), QStringLiteral("전체: 5장"),
                                         QStringLiteral("·"), size}));
    ShellTest::shoot(&app.window, QStringLiteral("quality-filter-status"));
    ASSERT_TRUE(ShellTest::chooseFromMenu(quality, QStringLiteral("전체")));

    // A search typed into row 2's field: the same counts.
    auto* filters = app.window.findChild<FilterControlsBar*>();
    ASSERT_NE(filters, nullptr);
    QLineEdit* search = filters->searchEdit();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("0004"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return photosShown() == 1; }, 5000)) << photosShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("선택: 1장"), QStringLiteral("/"), QStringLiteral("전체: 5장"),
                                         QStringLiteral("·"), size}));
}
