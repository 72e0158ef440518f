// Export, Lightroom export, RAW to JPEG and batch rename through the real window: a generated
// folder opened from disk, the sheets opened by their keys and menus, their buttons clicked.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/BrowsingView.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "app/SheetRegistry.h"
#include "export/BatchRenameView.h"
#include "export/DuplicateAlertView.h"
#include "export/ExportHooks.h"
#include "export/ExportView.h"
#include "export/RenameComponentRow.h"
#include "export/RenameTypes.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyCaptureView.h"
#include "input/OpenWith.h"
#include "input/RawEditorLauncher.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopNotifications.h"
#include "platform/UserDefaults.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDirIterator>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Pictures of the sheets for a look by eye, when asked for.
void shootExportSheets(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("KORVANEL_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    Settled::onScreen(w);
    w->grab().save(dir + QLatin1Char('/') + name);
}

class ExportSheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->resize(1280, 800);
        shell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ExportHooks::shared().chooseFolder = [this](QWidget*, const QString& message) -> std::optional<QString> {
            asked << message;
            if (nextFolder.isEmpty())
                return std::nullopt;
            QDir().mkpath(nextFolder);
            return nextFolder;
        };
        ExportHooks::shared().openFolder = [this](const QString& folder) { opened << folder; };
    }
    void TearDown() override {
        ExportHooks::shared().chooseFolder = nullptr;
        ExportHooks::shared().openFolder = nullptr;
    }

    PhotoStore& store() { return parts.store(); }
    void open(const QString& folder, int count) {
        ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(folder)}));
        QTRY_COMPARE_WITH_TIMEOUT(store().photoCount(), count, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!store().isLoading(), 15000);
        // The load focuses the first photo one turn later, which would replace a selection made before.
        QTRY_VERIFY_WITH_TIMEOUT(store().selectedPhotoID().has_value(), 15000);
    }
    // The centre of photo `id`'s cell in the grid's viewport.
    QPoint cellOf(ThumbnailCollectionView* grid, const QUuid& id) {
        grid->flushUpdates();
        const QList<PhotoItem> list = store().filteredPhotos();
        for (int row = 0; row < list.size(); ++row)
            if (list[row].id == id) return grid->itemViewportRect(row).center();
        return {};
    }
    // Ctrl+Alt+E, the export key, pressed in the window.
    ExportView* openExportSheet() {
        shell.keys->setFocus();
        QTest::keyClick(shell.keys, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
        ExportView* sheet = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((sheet = qobject_cast<ExportView*>(window->sheets().currentDialog())) != nullptr, 5000); }();
        return sheet;
    }
    void waitClosed() {
        QTRY_VERIFY_WITH_TIMEOUT(window->sheets().currentDialog() == nullptr, 5000);
    }
    QPushButton* button(QWidget* root, const char* name) { return root->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Clicks segment `index` of a segmented picker of the sheet.
    void pick(QWidget* sheet, const char* picker, int index) {
        QWidget* row = sheet->findChild<QWidget*>(QString::fromLatin1(picker));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->findChildren<QPushButton*>().at(index), Qt::LeftButton);
    }

    AppWindow shell;
    AppComposition& parts = *shell.parts;
    std::unique_ptr<MainWindow>& window = shell.window;
    QString nextFolder;
    QStringList asked;
    QStringList opened;
    QTemporaryDir dir;
};

TEST_F(ExportSheetsTest, FolderLightroomAndRawToJpgExports) {
    Fixtures::FolderSpec spec;
    spec.pairs = 2;
    spec.jpgOnly = 1;
    spec.rawExtension = QStringLiteral("DNG");
    spec.jpeg.size = QSize(640, 480);
    spec.raw.previewSize = QSize(640, 480);
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    // Off a FAT card every file shows executable and readable by all.
    for (const QString& file : Fixtures::makeFolder(shootFolder, spec).all())
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0777), 0);
    open(shootFolder, 3);
    store().selectAll();

    // Folder export of the selection into JPG and RAW sub-folders.
    auto* sheet = openExportSheet();
    EXPECT_EQ(sheet->exportTarget(), ExportTarget::folder);
    QStringList summary;
    for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("summaryLine")))
        summary << l->text();
    EXPECT_EQ(summary, (QStringList{"사진: 3장", "RAW: 2장 (매칭됨)"}));
    shootExportSheets(sheet, QStringLiteral("export-folder.png"));
    nextFolder = dir.filePath(QStringLiteral("out"));
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive(), 15000);
    // Each exported file with its sidecar ("XMP 사이드카 생성" is on by default).
    EXPECT_EQ(filesIn(nextFolder + QStringLiteral("/JPG")).size(), 6);
    EXPECT_EQ(filesIn(nextFolder + QStringLiteral("/RAW")).size(), 4);
    EXPECT_EQ(store().bgExportTotal(), 5);
    EXPECT_EQ(store().toastMessage(), QStringLiteral("내보내기 완료 — JPG 3장, RAW 2장"));
    EXPECT_EQ(opened.last(), nextFolder);
    // The copies are made as any new file of the photographer's: under the umask, not executable.
    for (const QString& sub : {QStringLiteral("/JPG/"), QStringLiteral("/RAW/")})
        for (const QString& name : filesIn(nextFolder + sub)) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(nextFolder + sub + name).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, AtomicFile::newFileMode()) << name.toStdString();
        }

    // Lightroom: each photo's RAW (or only file) with its rating sidecar; then the same again,
    // answered with "이름 변경하여 내보내기".
    for (int round = 0; round < 2; ++round) {
        sheet = openExportSheet();
        pick(sheet, "targetPicker", 1);
        ASSERT_EQ(sheet->exportTarget(), ExportTarget::lightroom);
        pick(sheet, "modePicker", 3);  // "전체 사진"
        ASSERT_EQ(sheet->exportMode(), ExportMode::all);
        if (round == 0)
            shootExportSheets(sheet, QStringLiteral("export-lightroom.png"));
        nextFolder = dir.filePath(QStringLiteral("lightroom"));
        QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
        if (round == 1) {
            DuplicateAlertView* alert = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((alert = sheet->duplicateAlert()) != nullptr && alert->isVisible(), 5000);
            EXPECT_EQ(alert->duplicateFiles().size(), 6);  // three files and three sidecars
            shootExportSheets(alert, QStringLiteral("export-duplicates.png"));
            QTest::mouseClick(ShellTest::buttonWithText(alert, QStringLiteral("이름 변경하여 내보내기")), Qt::LeftButton);
        }
        waitClosed();
        QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive(), 15000);
    }
    EXPECT_EQ(filesIn(nextFolder).size(), 16);  // 3 files + 2 companion JPEGs + 3 sidecars, twice
    EXPECT_EQ(store().toastMessage(), QStringLiteral("내보내기 완료 — RAW 2장, XMP 3장"));

    // RAW to JPG, opened the way the photo menu opens it.
    store().exportOpenAsRawConvert = true;
    sheet = openExportSheet();
    EXPECT_EQ(sheet->exportTarget(), ExportTarget::rawToJpg);
    EXPECT_FALSE(store().exportOpenAsRawConvert());
    pick(sheet, "modePicker", 3);
    shootExportSheets(sheet, QStringLiteral("export-rawtojpg.png"));
    nextFolder = dir.filePath(QStringLiteral("jpegs"));
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    // The run's end opens the folder it wrote.
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() && opened.last() == nextFolder, 30000);
    EXPECT_EQ(filesIn(nextFolder).size(), 3);
    QImageReader reader(nextFolder + QLatin1Char('/') + filesIn(nextFolder).first());
    EXPECT_EQ(reader.size(), QSize(640, 480));

    // Again into the same folder: the overwrite question names the files; "취소" keeps the sheet.
    store().exportOpenAsRawConvert = true;
    sheet = openExportSheet();
    pick(sheet, "modePicker", 3);
    QString question;
    ShellTest::answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        shootExportSheets(box, QStringLiteral("export-overwrite.png"));
        box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click()
                                         : ShellTest::buttonWithText(box, QStringLiteral("취소"))->click();
    });
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    EXPECT_EQ(question, QStringLiteral("이미 존재하는 파일 3개"));
    EXPECT_EQ(window->sheets().currentDialog(), sheet);
    sheet->reject();
    waitClosed();
}

// A RAW converted to JPEG keeps the shoot's facts: capture time with its offset, camera, lens,
// exposure, place and copyright, with the orientation and size of the upright picture written,
// the chosen resolution and colour profile, and without the RAW's thumbnail (read with exiftool).
TEST_F(ExportSheetsTest, RawToJpegKeepsTheShootsFacts) {
    REQUIRE_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty(), "exiftool");
    Fixtures::RawSpec raw;
    raw.previewSize = QSize(640, 480);
    raw.meta.orientation = 6;
    raw.meta.make = QStringLiteral("Nikon");
    raw.meta.model = QStringLiteral("Z 8");
    raw.meta.lens = QStringLiteral("NIKKOR Z 50mm f/1.8 S");
    raw.meta.exposureTime = 1.0 / 125;
    raw.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    raw.meta.gps = Fixtures::Gps{-33.8568, 151.2153, {}, {}, std::nullopt};
    raw.meta.exif.insert(QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QStringLiteral("+10:00"));
    raw.meta.exif.insert(QStringLiteral("Exif.Image.Copyright"), QStringLiteral("Studio K"));
    const QString shootFolder = dir.filePath(QStringLiteral("raws"));
    ASSERT_TRUE(Fixtures::writeRaw(shootFolder + QStringLiteral("/DSC_0001.NEF"), raw));
    open(shootFolder, 1);

    store().exportOpenAsRawConvert = true;
    ExportView* sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->exportTarget(), ExportTarget::rawToJpg);
    pick(sheet, "modePicker", 3);
    nextFolder = dir.filePath(QStringLiteral("converted"));
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() && opened.last() == nextFolder, 30000);
    ASSERT_EQ(filesIn(nextFolder).size(), 1) << filesIn(nextFolder).join(", ").toStdString();
    const QString out = nextFolder + QStringLiteral("/DSC_0001.jpg");
    ASSERT_TRUE(QFileInfo::exists(out)) << filesIn(nextFolder).join(", ").toStdString();

    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"), out});
    ASSERT_TRUE(exiftool.waitForFinished(60000));
    const QJsonObject tags = QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array().first().toObject();
    const auto text = [&](const char* tag) { return tags.value(QLatin1String(tag)).toVariant().toString(); };
    EXPECT_EQ(text("DateTimeOriginal"), QStringLiteral("2024:05:01 10:20:30"));
    EXPECT_EQ(text("OffsetTimeOriginal"), QStringLiteral("+10:00"));
    EXPECT_EQ(text("Make"), QStringLiteral("Nikon"));
    EXPECT_EQ(text("Model"), QStringLiteral("Z 8"));
    EXPECT_EQ(text("LensModel"), QStringLiteral("NIKKOR Z 50mm f/1.8 S"));
    EXPECT_EQ(text("ExposureTime"), QStringLiteral("0.008"));
    EXPECT_NEAR(tags.value(QStringLiteral("GPSLatitude")).toDouble(), -33.8568, 1e-3);
    EXPECT_EQ(text("GPSLatitudeRef"), QStringLiteral("S"));
    EXPECT_EQ(text("Copyright"), QStringLiteral("Studio K"));
    // Upright pixels: the stored turn is in them, so the orientation says none is left.
    EXPECT_EQ(tags.value(QStringLiteral("Orientation")).toInt(1), 1);
    EXPECT_EQ(tags.value(QStringLiteral("ImageWidth")).toInt(), 480);
    EXPECT_EQ(tags.value(QStringLiteral("ImageHeight")).toInt(), 640);
    EXPECT_EQ(tags.value(QStringLiteral("ExifImageWidth")).toInt(), 480);
    EXPECT_EQ(tags.value(QStringLiteral("ExifImageHeight")).toInt(), 640);
    EXPECT_FALSE(tags.contains(QStringLiteral("ThumbnailImage")));
    // What the conversion itself writes stays: its resolution and its colour profile.
    EXPECT_EQ(tags.value(QStringLiteral("XResolution")).toInt(), 72);  // the sheet's default
    EXPECT_EQ(tags.value(QStringLiteral("YResolution")).toInt(), 72);
    EXPECT_TRUE(tags.contains(QStringLiteral("ProfileDescription")));
}

// A run with failures is not called done, and it says what failed and why: a photo whose file
// went away, then a destination where the JPG folder cannot be made.
TEST_F(ExportSheetsTest, FailedExportsSayWhatAndWhy) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(320, 240);
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    // Off a FAT card every file shows executable and readable by all.
    for (const QString& file : Fixtures::makeFolder(shootFolder, spec).all())
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0777), 0);
    open(shootFolder, 3);
    store().selectAll();
    QStringList notices;
    DesktopNotifications::setSenderForTesting([&](const QString& title, const QString& body) {
        notices << title + QStringLiteral(" | ") + body;
        return true;
    });
    const auto exportTo = [&](const QString& folder) {
        auto* sheet = openExportSheet();
        ASSERT_NE(sheet, nullptr);
        nextFolder = folder;
        store().toastMessage = QString();
        QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
        waitClosed();
        QTRY_VERIFY_WITH_TIMEOUT(!store().toastMessage().isEmpty() && !store().bgExportActive(), 15000);
    };

    ASSERT_TRUE(QFile::remove(shootFolder + QStringLiteral("/IMG_0002.JPG")));
    exportTo(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(store().toastMessage(), QStringLiteral("⚠️ 내보내기 일부 실패 — JPG 2장, RAW 0장, 실패 1장: JPG 복사 실패: IMG_0002 — "
                                                     "소스 파일 열기 실패 (파일이나 폴더가 없습니다)"));

    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QDir().mkpath(blocked);
    Fixtures::writeText(blocked + QStringLiteral("/JPG"), "a file where the folder goes");
    exportTo(blocked);
    EXPECT_TRUE(store().toastMessage().startsWith(QStringLiteral("⚠️ 내보내기 실패 — 폴더 생성 실패: ") + blocked + QStringLiteral("/JPG — ")))
        << store().toastMessage().toStdString();
    EXPECT_FALSE(store().toastMessage().contains(QStringLiteral("완료")));
    // The message in the window is the whole report: no desktop notice.
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    DesktopNotifications::setSenderForTesting({});
}

// A run with failures counts photos and sidecars apart (a photo whose sidecar failed still
// arrived), and its message stays on screen until it is closed with a click.
TEST_F(ExportSheetsTest, AnExportWithFailuresCountsPhotosAndKeepsItsMessageUntilClosed) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 4;
    spec.jpeg.size = QSize(160, 120);
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 4);
    store().selectAll();
    ASSERT_TRUE(QFile::remove(shootFolder + QStringLiteral("/IMG_0004.JPG")));
    // Where two of the sidecars go, something that is no file stands in the way.
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const char* name : {"IMG_0001.xmp", "IMG_0002.xmp"})
        ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/JPG/") + QLatin1String(name) + QStringLiteral("/x")));

    auto* sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    nextFolder = out;
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive() && store().toastMessage().startsWith(QStringLiteral("⚠️")), 15000);
    const QString message = store().toastMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("⚠️ 내보내기 일부 실패 — JPG 3장, RAW 0장, 실패 1장, XMP 2개: ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("IMG_0004"))) << message.toStdString();

    // On screen, closable, and still there after a short message came and went over it.
    ToastOverlay* toast = window->toast();
    QTRY_VERIFY_WITH_TIMEOUT(toast->isVisible() && toast->isKept() && toast->text() == message, 20000);
    const QString brief = QStringLiteral("📋 경로 복사됨: shoot");
    store().showToastMessage(brief);
    ASSERT_EQ(store().toastMessage(), brief);
    QTRY_VERIFY_WITH_TIMEOUT(store().toastMessage() != brief, 60000);
    EXPECT_TRUE(store().showToast());
    EXPECT_EQ(store().toastMessage(), message);
    QTRY_VERIFY_WITH_TIMEOUT(toast->isVisible() && toast->isKept() && toast->text() == message, 20000);
    shootExportSheets(window.get(), QStringLiteral("export-failure-message.png"));
    QTest::mouseClick(toast, Qt::LeftButton, {}, toast->closeMarkRect().center());
    EXPECT_FALSE(store().showToast());
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 5000);
}

// An export that ends after the photographer went on to another folder names the folder its
// failure is about, and the message goes when yet another folder opens.
TEST_F(ExportSheetsTest, AnExportFailureSaidInAnotherFolderNamesItsFolder) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    spec.jpeg.size = QSize(160, 120);
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    const QString next = dir.filePath(QStringLiteral("next"));
    const QString last = dir.filePath(QStringLiteral("last"));
    Fixtures::makeFolder(shootFolder, spec);
    Fixtures::makeFolder(next, spec);  // photos of the same names
    Fixtures::makeFolder(last, spec);
    open(shootFolder, 2);
    store().selectAll();
    ASSERT_TRUE(QFile::remove(shootFolder + QStringLiteral("/IMG_0002.JPG")));
    // The run waits at its first sidecar until the photographer is in the next folder.
    const QString out = dir.filePath(QStringLiteral("out"));
    std::atomic<bool> waiting{false}, go{false};
    AtomicFile::setFaultHookForTesting([&](AtomicFile::Step, const QString& path) {
        if (path.startsWith(out)) {
            waiting = true;
            while (!go) QThread::msleep(1);
        }
        return 0;
    });
    auto release = qScopeGuard([&] {
        go = true;
        AtomicFile::setFaultHookForTesting({});
    });
    auto* sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    nextFolder = out;
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 20000);
    open(next, 2);
    go = true;
    QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive() && store().toastMessage().contains(QStringLiteral("⚠️")), 20000);
    EXPECT_TRUE(store().toastMessage().startsWith(QStringLiteral("'shoot' 폴더: ⚠️ 내보내기 일부 실패 — ")))
        << store().toastMessage().toStdString();
    ToastOverlay* toast = window->toast();
    QTRY_VERIFY_WITH_TIMEOUT(toast->isVisible() && toast->isKept(), 5000);
    open(last, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 5000);
}

// A card pulled four photos into a developed export of twelve. Where its file system still
// answers (the mount is gone, the card is not), the half-made hidden files go from the card and
// the message says the folder was lost; where nothing answers any more, the message says how
// many hidden files may be left, how large, and in which folder.
class CardPulledDuringExport : public ExportSheetsTest {
protected:
    // Exports twelve developed photos onto `card`; `pull` runs as the fourth render begins.
    QString exportOnto(const QString& card, const std::function<void()>& pull) {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 12;
        spec.jpeg.size = QSize(160, 120);
        const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
        Fixtures::makeFolder(shootFolder, spec);
        open(shootFolder, 12);
        store().selectAll();
        ExportHooks& hooks = ExportHooks::shared();
        const auto adjusted = hooks.hasDevelopAdjustments;
        const auto render = hooks.renderToJPEG;
        auto restore = qScopeGuard([&] {
            hooks.hasDevelopAdjustments = adjusted;
            hooks.renderToJPEG = render;
        });
        std::atomic<int> renders{0};
        hooks.hasDevelopAdjustments = [](const QString&) { return true; };
        hooks.renderToJPEG = [&](const QString&, const QString& dest, double) {
            if (++renders == 4) pull();
            return AtomicFile::write(dest, QByteArray(256 * 1024, 'r')).ok();
        };
        ExportView* sheet = openExportSheet();
        if (!sheet) return QString();
        nextFolder = card;
        QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
        waitClosed();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive() && store().toastMessage().startsWith(QStringLiteral("⚠️")), 60000); }();
        return store().toastMessage();
    }
};

TEST_F(CardPulledDuringExport, ItsHiddenFilesGoWhereTheCardStillAnswers) {
    const QString card = dir.filePath(QStringLiteral("card"));
    MOUNT_SMALL_DISK(disk, card, "size=64m");
    // The card as it is, whatever its mount point shows after the pull.
    const int cardRoot = ::open(QFile::encodeName(card).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cardRoot, 0);
    auto closeRoot = qScopeGuard([cardRoot] { ::close(cardRoot); });
    const QString message = exportOnto(card, [&] { ::umount2(QFile::encodeName(card).constData(), MNT_DETACH); });
    EXPECT_TRUE(message.contains(QStringLiteral("내보낼 폴더에 더 이상 닿을 수 없습니다 (디스크가 분리되었거나 폴더가 옮겨졌습니다)")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("임시 파일"))) << message.toStdString();
    QStringList hidden;
    QDirIterator it(QStringLiteral("/proc/self/fd/%1").arg(cardRoot), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.'))) hidden << it.fileName();
    }
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(", ")).toStdString();
}

// The same for a RAW to JPEG conversion, whose files are written whole under a hidden name first.
TEST_F(CardPulledDuringExport, AConversionLeavesNoHiddenFilesWhereTheCardStillAnswers) {
    const QString card = dir.filePath(QStringLiteral("card"));
    MOUNT_SMALL_DISK(disk, card, "size=64m");
    const int cardRoot = ::open(QFile::encodeName(card).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cardRoot, 0);
    auto closeRoot = qScopeGuard([cardRoot] { ::close(cardRoot); });
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 12;
    spec.jpeg.size = QSize(160, 120);
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 12);
    // Pulled while the fourth JPEG is being written; its mount point goes with it.
    std::atomic<int> writes{0};
    AtomicFile::setFaultHookForTesting([&, onCard = card + QLatin1Char('/')](AtomicFile::Step step, const QString& target) {
        if (step == AtomicFile::Step::write && target.startsWith(onCard) && ++writes == 4) {
            ::umount2(QFile::encodeName(card).constData(), MNT_DETACH);
            QDir().rmdir(card);
        }
        return 0;
    });
    auto unhook = qScopeGuard([] { AtomicFile::setFaultHookForTesting({}); });
    store().exportOpenAsRawConvert = true;
    ExportView* sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    pick(sheet, "modePicker", 3);
    nextFolder = card;
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(store().conversionTotal() == 0 && store().toastMessage().startsWith(QStringLiteral("⚠️")), 60000);
    QStringList hidden;
    QDirIterator it(QStringLiteral("/proc/self/fd/%1").arg(cardRoot), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.'))) hidden << it.fileName();
    }
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(", ")).toStdString();
}

TEST_F(CardPulledDuringExport, WhatCannotGoIsCountedSizedAndPlaced) {
    // A FAT card served by a process of the test's own; killed, every call on it fails, as on a
    // card whose reader is gone.
    const QString image = dir.filePath(QStringLiteral("card.img"));
    const QString card = dir.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
    }
    if (QProcess::execute(QStringLiteral("mkfs.vfat"), {image}) != 0) GTEST_SKIP() << "mkfs.vfat is missing";
    QProcess reader;
    reader.start(QStringLiteral("fusefat"), {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"), image, card});
    ASSERT_TRUE(reader.waitForStarted(10000));
    auto unmount = qScopeGuard([&] {
        if (reader.state() != QProcess::NotRunning) reader.kill();
        reader.waitForFinished(10000);
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), card});
    });
    const auto mounted = [&] {
        struct stat inside {}, above {};
        return ::stat(QFile::encodeName(card).constData(), &inside) == 0 &&
               ::stat(QFile::encodeName(dir.path()).constData(), &above) == 0 && inside.st_dev != above.st_dev;
    };
    if (!QTest::qWaitFor(mounted, 20000)) GTEST_SKIP() << "no FAT image can be mounted here (fusefat)";
    const qint64 pid = reader.processId();
    const QString message = exportOnto(card, [&] {
        ::kill(pid_t(pid), SIGKILL);
        QTest::qWaitFor([&] {
            struct stat st {};
            return ::stat(QFile::encodeName(card).constData(), &st) != 0 && errno == ENOTCONN;
        }, 20000);
    });
    const QRegularExpression said(QStringLiteral("\\n디스크가 분리되어 임시 파일 (\\d+)개\\(([0-9.]+ (B|KB|MB))\\)를 지우지 못했습니다. "
                                                 "다시 연결하면 %1/JPG에 남아 있을 수 있습니다 \\(이름이 '.'으로 시작\\)$")
                                      .arg(QRegularExpression::escape(card)));
    const QRegularExpressionMatch match = said.match(message);
    ASSERT_TRUE(match.hasMatch()) << message.toStdString();
    EXPECT_GE(match.captured(1).toInt(), 1);
}

TEST_F(ExportSheetsTest, AdjustedPhotosLeaveAsAdjustedJpegsAndTheSheetSaysHowMany) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    spec.jpeg.size = QSize(96, 64);
    spec.jpeg.content = Fixtures::Content::solid;
    spec.jpeg.color = QColor(90, 90, 90);
    const QString shootFolder = dir.filePath(QStringLiteral("adjusted"));
    const Fixtures::FolderContents made = Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 2);
    QTRY_VERIFY_WITH_TIMEOUT(store().selectedPhoto().has_value(), 5000);
    const QString first = store().selectedPhoto()->jpgURL;
    // One stop brighter from the keyboard: the focused photo now has adjustments.
    auto* keys = window->findChild<KeyCaptureView*>();
    ASSERT_NE(keys, nullptr);
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_BracketRight, Qt::ShiftModifier);
    QTest::keyClick(keys, Qt::Key_BracketRight, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(ExportHooks::shared().hasDevelopAdjustments(first), 5000);
    store().selectAll();

    // Opened from the toolbar's export menu; the summary names the adjusted photo.
    QAction* entry = nullptr;
    for (QAction* a : window->browsing()->row1()->exportMenu()->actions())
        if (a->text() == QStringLiteral("내보내기 (Ctrl+E)")) entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ExportView* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = qobject_cast<ExportView*>(window->sheets().currentDialog())) != nullptr, 5000);
    auto* line = sheet->findChild<QLabel*>(QStringLiteral("adjustmentLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("보정 적용: 1장 → 보정된 JPG로 저장 (품질 92%)"));
    // A Lightroom export leaves the adjustments behind, and says so.
    pick(sheet, "targetPicker", 1);
    QTRY_COMPARE(sheet->findChild<QLabel*>(QStringLiteral("adjustmentLine"))->text(),
                 QStringLiteral("보정된 사진 1장: 이 방식은 보정 없이 원본을 내보냅니다"));
    pick(sheet, "targetPicker", 0);
    shootExportSheets(sheet, QStringLiteral("export-adjusted.png"));

    nextFolder = dir.filePath(QStringLiteral("adjusted-out"));
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive(), 15000);
    const auto meanGrey = [](const QString& file) {
        const QImage image = QImage(file).convertToFormat(QImage::Format_Grayscale8);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += image.constScanLine(y)[x];
        return image.isNull() ? -1.0 : sum / (image.width() * image.height());
    };
    const QString out = nextFolder + QStringLiteral("/JPG/");
    const QString adjusted = out + QFileInfo(first).completeBaseName() + QStringLiteral(".jpg");
    ASSERT_TRUE(QFileInfo::exists(adjusted)) << filesIn(out).join(", ").toStdString();
    EXPECT_GT(meanGrey(adjusted), meanGrey(first) + 30);
    for (const QString& source : made.jpgs) {
        if (source == first) continue;
        QFile a(source), b(out + QFileInfo(source).fileName());
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());  // copied unchanged
        // The adjusted file is as readable by others as the copies beside it.
        EXPECT_EQ(QFileInfo(adjusted).permissions(), QFileInfo(b.fileName()).permissions());
    }
    // The adjustments' own sidecar is written before the folder goes away with the test.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(shootFolder + QStringLiteral("/.korvanel_develop.json")), 10000);
}

// The folder the photos are in, chosen as where to export them straight: the originals are not
// offered for overwriting nor written over (an adjusted photo's render takes a free name beside
// it), and the window says they stayed instead of counting them as exported.
TEST_F(ExportSheetsTest, AnExportIntoThePhotosOwnFolderLeavesTheOriginals) {
    const QString shootFolder = dir.filePath(QStringLiteral("own"));
    Fixtures::JpegSpec spec;
    spec.size = QSize(96, 64);
    spec.content = Fixtures::Content::solid;
    spec.color = QColor(90, 90, 90);
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg"})
        ASSERT_TRUE(Fixtures::writeJpeg(shootFolder + QLatin1Char('/') + QLatin1String(name), spec));
    open(shootFolder, 2);
    const QString first = store().selectedPhoto()->jpgURL;
    const QByteArray original = Fixtures::readBytes(first);
    auto* keys = window->findChild<KeyCaptureView*>();
    ASSERT_NE(keys, nullptr);
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_BracketRight, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(ExportHooks::shared().hasDevelopAdjustments(first), 5000);
    store().selectAll();

    ExportView* sheet = openExportSheet();
    pick(sheet, "layoutPicker", 1);  // straight into the chosen folder
    nextFolder = shootFolder;
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();  // no overwrite question: nothing is in the way
    QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive(), 15000);
    EXPECT_EQ(Fixtures::readBytes(first), original);
    const QString render = shootFolder + QLatin1Char('/') + QFileInfo(first).completeBaseName() + QStringLiteral("_1.jpg");
    EXPECT_TRUE(QFileInfo::exists(render)) << filesIn(shootFolder).join(", ").toStdString();
    EXPECT_EQ(store().toastMessage(),
              QStringLiteral("내보내기 완료 — JPG 1장, RAW 0장\n이미 그 폴더에 있는 원본 파일 1개는 그대로 두었습니다"));
}

// RAW to JPG into the folder the photos are in: the camera's JPEG of a pair and a JPEG photo of its
// own were offered for overwriting under their own names and then replaced by the conversion. No
// file there is replaced now: each converted JPEG takes a free name beside its original.
TEST_F(ExportSheetsTest, AConversionIntoThePhotosOwnFolderLeavesTheOriginals) {
    Fixtures::FolderSpec spec;
    spec.pairs = 1;
    spec.jpgOnly = 1;
    spec.jpgExtension = QStringLiteral("jpg");
    spec.rawExtension = QStringLiteral("DNG");
    spec.jpeg.size = QSize(96, 64);
    spec.raw.previewSize = QSize(96, 64);
    const QString shootFolder = dir.filePath(QStringLiteral("own"));
    const Fixtures::FolderContents files = Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 2);
    QHash<QString, QByteArray> originals;
    for (const QString& file : files.all()) originals[file] = Fixtures::readBytes(file);

    store().exportOpenAsRawConvert = true;
    ExportView* sheet = openExportSheet();
    pick(sheet, "modePicker", 3);
    nextFolder = shootFolder;
    // An overwrite question would be asked and answered "취소".
    bool asked = false;
    QTimer question;
    question.setInterval(5);
    QObject::connect(&question, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();
        }
    });
    question.start();
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    EXPECT_FALSE(asked);
    waitClosed();
    // Both converted beside the originals, under names of their own.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(shootFolder),
                              (QStringList{"IMG_0001.DNG", "IMG_0001.jpg", "IMG_0001_1.jpg", "IMG_0002.jpg", "IMG_0002_1.jpg"}),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(store().conversionTotal() == 0, 30000);  // the run has ended
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        EXPECT_EQ(Fixtures::readBytes(it.key()), it.value()) << it.key().toStdString();
}

// A conversion stopped from the toolbar ended without a word, the JPEGs it had written left in
// the folder. It now says how many stayed and where.
TEST_F(ExportSheetsTest, AConversionStoppedMidwayEndsQuietlyAndKeepsWhatItWrote) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 24;
    spec.jpeg.size = QSize(64, 48);
    const QString shootFolder = dir.filePath(QStringLiteral("many"));
    Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 24);
    const QString out = dir.filePath(QStringLiteral("jpegs"));
    // A slow disk: every JPEG waits to be written until the stop has been pressed. The hook owns
    // what it reads, and however the test ends no writer is left waiting in it.
    struct SlowDisk {
        std::atomic<int> writing{0};
        std::atomic<bool> stopped{false};
    };
    const auto disk = std::make_shared<SlowDisk>();
    AtomicFile::setFaultHookForTesting([disk, jpegs = out + QLatin1Char('/')](AtomicFile::Step step, const QString& target) {
        if (step == AtomicFile::Step::create && target.startsWith(jpegs)) {
            ++disk->writing;
            while (!disk->stopped.load()) QThread::msleep(1);
        }
        return 0;
    });
    const auto letGo = qScopeGuard([disk] {
        disk->stopped = true;
        AtomicFile::setFaultHookForTesting({});
    });
    store().exportOpenAsRawConvert = true;
    ExportView* sheet = openExportSheet();
    pick(sheet, "modePicker", 3);
    nextFolder = out;
    QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
    waitClosed();
    QTRY_VERIFY_WITH_TIMEOUT(disk->writing.load() > 0, 15000);
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* b : window->findChild<ToolbarRow1Bar*>()->conversionProgress()->findChildren<QAbstractButton*>())
        if (b->toolTip() == QStringLiteral("중지")) stop = b;
    ASSERT_TRUE(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    disk->stopped = true;
    // The stopped run ends quietly: no message, no folder opened; what it wrote stays.
    QTRY_COMPARE_WITH_TIMEOUT(store().conversionTotal(), 0, 30000);
    AtomicFile::setFaultHookForTesting({});
    const QStringList written = filesIn(out);
    EXPECT_TRUE(store().toastMessage().isEmpty()) << store().toastMessage().toStdString();
    EXPECT_FALSE(store().showToast());
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), written);  // no temporary file stays
}

TEST_F(ExportSheetsTest, RenameWithConflictsAndUndo) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 12;
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    const Fixtures::FolderContents files = Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 12);
    // One rated photo, to see its mark follow it: clicked in the grid, 3 pressed.
    const QUuid rated = ShellTest::photoIDs(store()).first();
    const QString ratedFile = store().photos().at(store().idx(rated).value()).jpgURL;
    ThumbnailCollectionView* grid = window->findChild<ThumbnailCollectionView*>();
    ASSERT_NE(grid, nullptr);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellOf(grid, rated));
    QTRY_VERIFY_WITH_TIMEOUT(store().selectedPhotoID() == rated, 5000);
    shell.keys->setFocus();
    QTest::keyClick(shell.keys, Qt::Key_3);
    QTRY_COMPARE_WITH_TIMEOUT(store().photos().at(store().idx(rated).value()).rating, 3, 5000);

    // One selected photo does not narrow the batch: its menu opens the sheet on every listed photo.
    auto openFromMenu = [&](const QUuid& photo) {
        BatchRenameView* opened = nullptr;
        EXPECT_TRUE(ShellTest::chooseFromContextMenu(grid->viewport(), cellOf(grid, photo), QStringLiteral("이름 변경*")));
        QTest::qWaitFor([&] { return (opened = qobject_cast<BatchRenameView*>(window->sheets().currentDialog())) != nullptr; }, 5000);
        return opened;
    };
    auto badge = [](BatchRenameView* sheet) { return sheet->findChild<QLabel*>(QStringLiteral("countBadge"))->text(); };
    BatchRenameView* sheet = openFromMenu(rated);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->target(), RenameTarget::all);
    EXPECT_EQ(badge(sheet), QStringLiteral("12장"));
    sheet->reject();
    waitClosed();
    // Two selected photos open it on those two; its picker widens it to the whole list.
    const QUuid second = ShellTest::photoIDs(store()).at(4);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellOf(grid, second));
    QTRY_COMPARE_WITH_TIMEOUT(int(store().selectedPhotoIDs->size()), 2, 5000);
    sheet = openFromMenu(second);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->target(), RenameTarget::selected);
    EXPECT_EQ(badge(sheet), QStringLiteral("2장"));
    pick(sheet, "targetPicker", int(RenameTypes::targets().indexOf(RenameTarget::all)));
    EXPECT_EQ(sheet->target(), RenameTarget::all);
    EXPECT_EQ(sheet->builtPattern(), QStringLiteral("{seq}"));
    const QList<PhotoItem> order = sheet->targetPhotos();
    ASSERT_EQ(order.size(), 12);
    int ratedPosition = -1;
    for (int i = 0; i < order.size(); ++i)
        ratedPosition = order[i].jpgURL == ratedFile ? i : ratedPosition;
    ASSERT_GE(ratedPosition, 0);
    sheet->row(1)->textField()->setFocus();
    QTest::keyClicks(sheet->row(1)->textField(), QStringLiteral("Wed"));
    EXPECT_EQ(sheet->builtPattern(), QStringLiteral("{seq}_Wed"));
    const QList<BatchRenameView::PreviewLine> preview = sheet->previewItems();
    ASSERT_EQ(preview.size(), 5);
    EXPECT_EQ(preview.first().second, QStringLiteral("0001_Wed.JPG"));
    shootExportSheets(sheet, QStringLiteral("rename.png"));

    QTest::mouseClick(button(sheet, "renameButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->resultMessage().has_value(), 15000);
    EXPECT_EQ(*sheet->resultMessage(), QStringLiteral("12개 파일 변경 완료"));
    EXPECT_TRUE(sheet->canUndo());
    EXPECT_TRUE(button(sheet, "undoButton")->isVisible());
    shootExportSheets(sheet, QStringLiteral("rename-done.png"));
    const QString renamed = shootFolder + QStringLiteral("/%1_Wed.JPG").arg(ratedPosition + 1, 4, 10, QLatin1Char('0'));
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_FALSE(QFileInfo::exists(ratedFile));
    // The reloaded list shows the rated photo under its new name, with its stars.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const PhotoItem& p : store().photos())
                if (p.jpgURL == renamed)
                    return p.rating == 3;
            return false;
        }(),
        15000);

    QTest::mouseClick(button(sheet, "undoButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->resultMessage().value_or(QString()), QStringLiteral("되돌리기 완료"), 15000);
    EXPECT_FALSE(button(sheet, "undoButton")->isVisible());
    for (const QString& f : files.jpgs)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const PhotoItem& p : store().photos())
                if (p.jpgURL == ratedFile)
                    return p.rating == 3;
            return false;
        }(),
        15000);

    // Two new names taken by sidecars of no listed photo: 10 renamed, 2 reported.
    QTRY_COMPARE_WITH_TIMEOUT(int(sheet->targetPhotos().size()), 12, 15000);
    ASSERT_TRUE(Fixtures::writeText(shootFolder + QStringLiteral("/0003_Wed.xmp"), "x"));
    ASSERT_TRUE(Fixtures::writeText(shootFolder + QStringLiteral("/0007_Wed.xmp"), "x"));
    QTest::mouseClick(button(sheet, "renameButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->resultMessage().has_value() && !sheet->isRenaming(), 15000);
    EXPECT_EQ(*sheet->resultMessage(), QStringLiteral("성공 10, 실패 2"));
    EXPECT_TRUE(sheet->resultIsError());
    // The preview follows the reloaded list.
    QTRY_COMPARE_WITH_TIMEOUT(int(sheet->previewItems().size()), 5, 15000);
    shootExportSheets(sheet, QStringLiteral("rename-conflicts.png"));
    sheet->reject();
    waitClosed();
}

}  // namespace

// The export settings read by the runs: a sidecar with the photo's marks beside each exported file
// (and none when switched off) and the exported files opened in the external photo editor; the
// toast is the whole report, with no desktop notice even when notices are on.
TEST_F(ExportSheetsTest, ExportSettingsReachTheRuns) {
    UserDefaults& d = UserDefaults::standard();
    Fixtures::FolderSpec spec;
    spec.pairs = 2;
    spec.jpgOnly = 1;
    spec.rawExtension = QStringLiteral("DNG");
    spec.sidecars = true;  // the source's own sidecars, with a field another program keeps there
    spec.sidecar.attributes = {{QStringLiteral("photoshop:Headline"), QStringLiteral("keep me")}};
    const QString shootFolder = dir.filePath(QStringLiteral("shoot"));
    Fixtures::makeFolder(shootFolder, spec);
    open(shootFolder, 3);
    QUuid first;
    for (const PhotoItem& p : store().photos())
        if (p.jpgURL.endsWith(QStringLiteral("IMG_0001.JPG"))) first = p.id;
    store().updatePhoto(first, [](PhotoItem& p) {
        p.rating = 4;
        p.colorLabel = ColorLabel::green;
    });
    store().selectAll();

    // The editor chosen in the settings, started through a recording launcher.
    const QString program = dir.filePath(QStringLiteral("photo-editor"));
    QFile exe(program);
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    exe.close();
    exe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString entry = dir.filePath(QStringLiteral("editor.desktop"));
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Develop\nExec=\"%1\" %F\n").arg(program).toUtf8());
    desktop.close();
    QList<QStringList> launches;
    OpenWith::setLauncherForTesting([&](const QString& p, const QStringList& args) -> std::optional<QString> {
        launches.append(QStringList{p} + args);
        return std::nullopt;
    });
    QStringList notices;
    DesktopNotifications::setSenderForTesting([&](const QString& title, const QString& body) {
        notices << title + QStringLiteral(": ") + body;
        return true;
    });
    struct Case {
        const char* name;
        bool sidecars;
        bool launch;
        bool editorChosen;
        bool notices;
    };
    const Case cases[] = {{"sidecars-editor", true, true, true, true},
                          {"plain", false, false, true, false},
                          {"no-editor", true, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.setBool(QStringLiteral("createXMPSidecar"), c.sidecars);
        d.setBool(QStringLiteral("autoLaunchLightroom"), c.launch);
        d.setBool(QStringLiteral("showNotifications"), c.notices);
        RawEditorLauncher::setEditorPath(d, c.editorChosen ? std::optional<QString>(entry) : std::nullopt);
        launches.clear();
        notices.clear();
        auto* sheet = openExportSheet();
        ASSERT_NE(sheet, nullptr);
        pick(sheet, "modePicker", 3);  // "전체 사진"
        nextFolder = dir.filePath(QString::fromLatin1(c.name));
        QTest::mouseClick(button(sheet, "startButton"), Qt::LeftButton);
        waitClosed();
        QTRY_VERIFY_WITH_TIMEOUT(!store().bgExportActive(), 15000);
        const QString jpgs = nextFolder + QStringLiteral("/JPG");
        const QString raws = nextFolder + QStringLiteral("/RAW");
        const QStringList names = filesIn(jpgs) + filesIn(raws);
        EXPECT_EQ(names.filter(QStringLiteral(".xmp")).size(), c.sidecars ? 5 : 0) << names.join(' ').toStdString();
        if (c.sidecars) {
            // The rated photo's marks, beside its JPEG and its RAW; the source's own fields kept.
            const QString jpeg = jpgs + QStringLiteral("/IMG_0001.JPG");
            const auto record = XMPService::readRating(jpeg);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->rating, 4);
            EXPECT_EQ(record->label, QStringLiteral("Green"));
            EXPECT_EQ(XMPService::readRating(raws + QStringLiteral("/IMG_0001.DNG"))->rating, 4);
            QFile sidecar(XMPService::sidecarURL(jpeg));
            ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
            EXPECT_TRUE(sidecar.readAll().contains("keep me"));
        }
        const QString toast = store().toastMessage();
        if (c.launch && c.editorChosen) {
            // One file per photo: the RAW of each pair, the JPEG of the single one.
            ASSERT_EQ(launches.size(), 1);
            EXPECT_EQ(launches[0].at(0), program);
            QStringList files = launches[0].mid(1);
            files.sort();
            EXPECT_EQ(files, (QStringList{jpgs + "/IMG_0003.JPG", raws + "/IMG_0001.DNG", raws + "/IMG_0002.DNG"}));
        } else {
            EXPECT_TRUE(launches.isEmpty());
        }
        if (c.launch && !c.editorChosen)
            EXPECT_EQ(toast, QStringLiteral("내보내기 완료 — JPG 3장, RAW 2장 (외부 편집기 열기 실패: 외부 편집기가 설정되지 않았습니다)"));
        else
            EXPECT_EQ(toast, QStringLiteral("내보내기 완료 — JPG 3장, RAW 2장"));
        EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    }
    OpenWith::setLauncherForTesting({});
    DesktopNotifications::setSenderForTesting({});
    for (const char* key : {"createXMPSidecar", "autoLaunchLightroom", "showNotifications"}) d.removeObject(QString::fromLatin1(key));
    RawEditorLauncher::setEditorPath(d, std::nullopt);
}
