// The running application against a full disk and hostile files: the real window, composition,
// folder loading and saving, with faults injected where the disk would fail.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/GridStatusBar.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "app/SheetRegistry.h"
#include "folders/SandboxBookmarkService.h"
#include "folders/ZipArchiveService.h"
#include "input/KeyCaptureView.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>


#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString baseNameHostileFiles(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Each window starts without a last session to restore (an earlier test's folder).
struct ForgetLastSession {
    ForgetLastSession() {
        UserDefaults::standard().removeObject(QString::fromLatin1(PhotoStore::lastFolderKey));
        SandboxBookmarkService::removeBookmark(QStringLiteral("lastFolder"));
    }
};

struct HostileFilesWindow : ForgetLastSession {
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    MainWindow& window = *shell.window;
    KeyCaptureView* keys = shell.keys;

    PhotoStore& store() { return parts.store(); }
    bool open(const QString& folder, int photos) {
        window.resize(1280, 800);
        shell.show();
        if (!QTest::qWaitForWindowExposed(&window) || !window.handleDrop({QUrl::fromLocalFile(folder)}))
            return false;
        QTest::qWaitFor([&] { return store().photoCount() == photos && !store().isLoading(); }, 10000);
        return store().photoCount() == photos && !store().isLoading();
    }
    void rate(const QUuid& id, int key) {
        store().selectPhoto(id, false, false);
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key));
    }
};

std::optional<int> savedRating(const QString& folder, const QString& base) {
    const auto marks = SelectionBackupFile::read(folder);
    if (!marks || !marks->ratings.contains(base)) return std::nullopt;
    return marks->ratings.value(base);
}

}  // namespace

// A full disk used to replace the selection file with an empty one and report success. Now the
// file keeps the last marks that were saved, the window says once while the disk stays full that
// they could not be saved, and the marks are written once there is room.
TEST(HostileFiles, AFullDiskKeepsTheSavedMarksAndSaysSoOnce) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    HostileFilesWindow w;
    ASSERT_TRUE(w.open(dir.path(), 3));
    const QList<QUuid> ids = ShellTest::photoIDs(w.store());
    const QString firstPhoto = w.store().photos()[w.store().idx(ids[0]).value()].jpgURL;
    const QString first = baseNameHostileFiles(firstPhoto);

    w.rate(ids[0], Qt::Key_3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedRating(dir.path(), first) == 3; }, 10000));

    std::atomic<int> failedWrites{0};
    AtomicFile::setFaultHookForTesting([&](AtomicFile::Step step, const QString&) {
        if (step != AtomicFile::Step::write) return 0;
        ++failedWrites;
        return ENOSPC;
    });
    w.rate(ids[0], Qt::Key_5);
    // Kept in the app's settings (the folder named) or, where those could not be written either,
    // not saved at all: either way said.
    const QStringList said{AtomicFile::diskFullMessage(),
                           QString::fromUtf8(RatingsSaver::fullFolderMessage) + QStringLiteral(": ") + dir.path()};
    EXPECT_TRUE(QTest::qWaitFor([&] { return said.contains(w.store().toastMessage()); }, 10000))
        << w.store().toastMessage().toStdString();
    EXPECT_TRUE(w.store().showToast());
    EXPECT_EQ(savedRating(dir.path(), first), std::optional<int>(3));

    // Still full: more failed saves, no second message.
    w.store().toastMessage = QString();
    const int before = failedWrites.load();
    w.rate(ids[1], Qt::Key_4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failedWrites.load() > before; }, 10000));
    // The failed save has ended and what it had to say has reached the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.parts.marksSettled(); }, 10000));
    EXPECT_TRUE(w.store().toastMessage().isEmpty());
    EXPECT_EQ(savedRating(dir.path(), first), std::optional<int>(3));

    AtomicFile::setFaultHookForTesting({});
    w.rate(ids[2], Qt::Key_2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedRating(dir.path(), first) == 5; }, 10000));
    // The sidecars follow the selection file.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sidecar = XMPService::readRating(firstPhoto);
            return sidecar && sidecar->rating == 5;
        },
        10000));
}

// A named pipe and a link to /dev/zero as sidecars used to hang the loading for good or eat all
// memory; a name that is not UTF-8 got a sidecar under a mangled name; a tiny JPEG declaring
// 65000 × 65000 cost 264 MB per thumbnail. The folder now opens, the odd name is skipped with a
// message, the hostile sidecars stay as they are, and marks still reach the other photos.
TEST(HostileFiles, AFolderOfHostileFilesOpensAndNothingIsWrittenUnderAnotherName) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    ASSERT_EQ(files.jpgs.size(), 3);
    const QString pipe = XMPService::sidecarURL(files.jpgs[0]);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = XMPService::sidecarURL(files.jpgs[1]);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("huge.jpg"), Fixtures::jpegDeclaringSize({65000, 65000})));
    QFile source(files.jpgs[2]);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
    const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);

    HostileFilesWindow w;
    ASSERT_TRUE(w.open(dir.path(), 4)) << w.store().photoCount();  // three photos and the huge one
    const QString skipped = QStringLiteral("이름을 읽을 수 없는 파일 1개는 건너뛰었습니다");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.store().toastMessage() == skipped; }, 5000)) << w.store().toastMessage().toStdString();
    for (const QUuid& id : ShellTest::photoIDs(w.store())) w.rate(id, Qt::Key_4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return XMPService::readRating(files.jpgs[2]).has_value(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedRating(dir.path(), baseNameHostileFiles(files.jpgs[0])) == 4; }, 10000));

    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(zero).symLinkTarget(), QStringLiteral("/dev/zero"));
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_FALSE(name.contains(QChar(0xFFFD))) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(latin1Name)));
    EXPECT_EQ(::access(latin1Name.constData(), F_OK), 0);  // the file itself is untouched
    ::unlink(latin1Name.constData());  // QTemporaryDir cannot name it either
}

// A client file of 10,000 entries used to freeze the window for ~20 s. It is now read and applied
// on a worker with progress in the export bar; the window goes on meanwhile.
TEST(HostileFiles, ALargeClientFileIsImportedOffTheMainThreadWithProgress) {
    QTemporaryDir dir;
    HostileFilesWindow w;
    ShellTest::fill(w.store(), {.photos = 10000}, dir.path());
    QJsonArray entries;
    for (const PhotoItem& p : w.store().photos())
        entries.append(QJsonObject{{"filename", QFileInfo(p.jpgURL).fileName()}, {"rating", 3}, {"selected", true}});
    const QString file = dir.filePath("client.json");
    ASSERT_TRUE(Fixtures::writeText(file, QJsonDocument(QJsonObject{{"photos", entries}}).toJson()));

    w.window.resize(1280, 800);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    // 셀렉 → 셀렉 가져오기..., the file picked (the window's file chooser answers with it).
    w.window.chooseSelectionFile = [file] { return std::optional<QString>(file); };
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(w.window, QStringLiteral("셀렉"), QStringLiteral("셀렉 가져오기...")));
    EXPECT_TRUE(w.store().bgExportActive());               // the progress panel is up
    EXPECT_EQ(w.store().photos()[0].clientRating, 0);     // and the work is not done here
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.store().showImportResult(); }, 10000));
    EXPECT_FALSE(w.store().bgExportActive());
    int rated = 0;
    for (const PhotoItem& p : w.store().photos()) rated += p.clientRating == 3 && p.clientSelected ? 1 : 0;
    EXPECT_EQ(rated, 10000);
    QMessageBox* box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(w.window.sheets().currentDialog())) != nullptr; }, 10000));
    if (box) box->accept();
}

// An archive opened on a full disk used to "succeed" with photos padded with zeros. It now fails
// whole, leaves nothing behind and the window says why. Needs the right to mount a tmpfs.
TEST(HostileFiles, AnArchiveOnAFullDiskFailsWithAMessage) {
    const QString parent = ZipArchiveService::defaultParentDir();
    MOUNT_SMALL_DISK(disk, parent, "size=1m,mode=0700");

    QTemporaryDir dir;
    const QString zip = dir.filePath("shoot.zip");
    QByteArray noise(2 << 20, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(Fixtures::writeZip(zip, {{"A.jpg", noise}}));

    HostileFilesWindow w;
    w.window.show();
    w.parts.actions().openZipFile(zip);
    const QString message = QStringLiteral("⚠️ 저장 공간이 부족해 압축을 풀지 못했습니다: shoot.zip");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.store().toastMessage() == message; }, 10000)) << w.store().toastMessage().toStdString();
    EXPECT_FALSE(w.store().isLoading());
    EXPECT_FALSE(w.store().folderURL().value_or(QString()).startsWith(parent));
    EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A photo whose name is not valid UTF-8 cannot be opened again under its decoded name and is
// left out; the window says so, and keeps saying it next to the count that is one short.
TEST(HostileFiles, ANameThatIsNotUtf8IsSaidOnScreen) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 5;
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    const QByteArray bytes = Fixtures::readBytes(files.jpgs[0]);
    const QByteArray badName = QFile::encodeName(dir.path()) + "/IMG_\xff\xfe.JPG";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);

    HostileFilesWindow w;
    ASSERT_TRUE(w.open(dir.path(), 5));
    const QString skipped = QStringLiteral("이름을 읽을 수 없는 파일 1개는 건너뛰었습니다");
    ToastOverlay* toast = w.window.toast();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->isShown() && toast->isVisible() && toast->text() == skipped; }, 10000))
        << toast->text().toStdString();
    // After the toast, the bar under the grid still says it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isShown(); }, 20000));
    GridStatusBar* bar = w.window.findChild<GridStatusBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->skippedLabel()->isVisible());
    EXPECT_EQ(bar->skippedLabel()->text(), QStringLiteral("건너뛴 파일 1개"));
    EXPECT_EQ(bar->skippedLabel()->toolTip(), skipped);
    EXPECT_EQ(bar->totalLabel()->text(), QStringLiteral("전체: 5장"));

    // Renamed to a readable name and opened again: the photo is listed and nothing is said.
    ASSERT_EQ(::rename(badName.constData(), QFile::encodeName(dir.filePath("IMG_0100.JPG")).constData()), 0);
    ASSERT_TRUE(w.open(dir.path(), 6));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->skippedLabel()->isVisible(); }, 10000));
}
