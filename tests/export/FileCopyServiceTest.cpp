#include "export/FileCopyService.h"
#include "support/SetupTools.h"

#include "export/ExportHooks.h"
#include "export/ExportRuns.h"
#include "platform/AtomicFile.h"
#include "platform/AtomicFileLastFailure.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class FileCopyTest : public ::testing::Test {
protected:
    QString src(const QString& name) const { return dir.filePath(QStringLiteral("shoot/") + name); }
    QString out(const QString& rel = {}) const { return dir.filePath(QStringLiteral("out") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel)); }
    QString write(const QString& path, const QByteArray& content) {
        EXPECT_TRUE(Fixtures::writeText(path, content));
        return path;
    }
    PhotoItem jpg(const QString& name) {
        PhotoItem p;
        p.jpgURL = write(src(name), "jpg:" + name.toUtf8());
        return p;
    }
    PhotoItem pair(const QString& base) {
        PhotoItem p = jpg(base + QStringLiteral(".JPG"));
        p.rawURL = write(src(base + QStringLiteral(".CR2")), "raw:" + base.toUtf8());
        return p;
    }
    PhotoItem rawOnly(const QString& name) {
        PhotoItem p;
        p.jpgURL = write(src(name), "raw:" + name.toUtf8());
        p.rawURL = p.jpgURL;
        return p;
    }

    struct Run {
        CopyResult result;
        QList<std::pair<int, int>> progress;
    };
    Run copy(const QList<PhotoItem>& photos, DuplicateHandling handling = DuplicateHandling::overwrite, bool jpg = true,
             bool raw = true, bool single = false, const QString& jpgFolder = QStringLiteral("JPG")) {
        Run run;
        run.result = FileCopyService::copyPhotos(photos, out(), jpgFolder, QStringLiteral("RAW"), handling, jpg, raw, single,
                                                 false, 0.92, [&](int d, int t) { run.progress.append({d, t}); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();  // progress arrives on the main queue
        return run;
    }

    QTemporaryDir dir;
};

TEST(LightroomXMP, LinesLabelsAndEscapes) {
    const QString text = FileCopyService::generateXMP(3, false, ColorLabel::none, QStringLiteral("IMG_1.CR3"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(lines[1], QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Korvanel v6.0\">"));
    EXPECT_EQ(lines[2], QStringLiteral("  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"));
    EXPECT_EQ(lines[3], QStringLiteral("    <rdf:Description rdf:about=\"\""));
    EXPECT_EQ(lines[7], QStringLiteral("      xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""));
    EXPECT_EQ(lines[10], QStringLiteral("      xmp:CreatorTool=\"Korvanel v6.0\""));
    EXPECT_EQ(lines[11], QStringLiteral("      crs:RawFileName=\"IMG_1.CR3\">"));
    EXPECT_EQ(lines[14], QStringLiteral("</x:xmpmeta>"));

    const struct {
        int rating;
        bool picked;
        ColorLabel label;
        QString file, ratingLine, labelLine, nameLine;
    } cases[] = {
        {4, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"4\"", "xmp:Label=\"Winner\"", "a.CR3"},
        {7, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"5\"", "xmp:Label=\"Winner\"", "a.CR3"},
        {-1, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"0\"", "xmp:Label=\"\"", "a.CR3"},
        {1, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"1\"", "xmp:Label=\"To Do\"", "a.CR3"},
        {2, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"2\"", "xmp:Label=\"Review\"", "a.CR3"},
        {3, false, ColorLabel::none, "a.CR3", "xmp:Rating=\"3\"", "xmp:Label=\"Approved\"", "a.CR3"},
        {0, true, ColorLabel::none, "a.CR3", "xmp:Rating=\"0\"", "xmp:Label=\"Red\"", "a.CR3"},
        {5, true, ColorLabel::blue, "a.CR3", "xmp:Rating=\"5\"", "xmp:Label=\"Blue\"", "a.CR3"},
        {0, false, ColorLabel::purple, "a.CR3", "xmp:Rating=\"0\"", "xmp:Label=\"Purple\"", "a.CR3"},
        {0, false, ColorLabel::none, "A&B.CR3", "xmp:Rating=\"0\"", "xmp:Label=\"\"", "A&amp;B.CR3"},
        {0, false, ColorLabel::none, "a\"<b>.CR3", "xmp:Rating=\"0\"", "xmp:Label=\"\"", "a&quot;&lt;b&gt;.CR3"},
    };
    for (const auto& c : cases) {
        const QStringList l = FileCopyService::generateXMP(c.rating, c.picked, c.label, c.file).split(QLatin1Char('\n'));
        EXPECT_EQ(l[8], QStringLiteral("      ") + c.ratingLine) << c.rating;
        EXPECT_EQ(l[9], QStringLiteral("      ") + c.labelLine) << c.rating;
        EXPECT_EQ(l[11], QStringLiteral("      crs:RawFileName=\"%1\">").arg(c.nameLine));
    }
}

TEST_F(FileCopyTest, LayoutOfAFolderExport) {
    const PhotoItem p = pair(QStringLiteral("IMG_0001"));
    write(src(QStringLiteral("IMG_0001.xmp")), "photo sidecar");
    const PhotoItem r = rawOnly(QStringLiteral("IMG_0002.NEF"));
    PhotoItem video;
    video.jpgURL = write(src(QStringLiteral("clip.mov")), "video");
    write(src(QStringLiteral("clip.mov.xmp")), "markers");
    ::chmod(QFile::encodeName(p.jpgURL).constData(), 0640);

    // A blank folder name is the default one.
    const Run run = copy({p, r, video}, DuplicateHandling::overwrite, true, true, false, QStringLiteral("  "));
    EXPECT_EQ(run.result.totalFiles, 5);
    EXPECT_EQ(run.result.copiedJPG, 2);
    EXPECT_EQ(run.result.copiedRAW, 2);
    EXPECT_EQ(run.result.copiedXMP, 1);
    EXPECT_TRUE(run.result.failedFiles.isEmpty());
    EXPECT_TRUE(run.result.verified);
    EXPECT_EQ(namesIn(out(QStringLiteral("JPG"))), (QStringList{"IMG_0001.JPG", "clip.mov", "clip.mov.xmp"}));
    EXPECT_EQ(namesIn(out(QStringLiteral("RAW"))), (QStringList{"IMG_0001.CR2", "IMG_0002.NEF"}));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/IMG_0001.JPG"))), bytes(p.jpgURL));
    EXPECT_EQ(bytes(out(QStringLiteral("RAW/IMG_0002.NEF"))), bytes(r.jpgURL));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out(QStringLiteral("JPG/IMG_0001.JPG"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640 & AtomicFile::newFileMode());  // the original's, within the umask
    EXPECT_EQ(QFileInfo(out(QStringLiteral("JPG/IMG_0001.JPG"))).lastModified(), QFileInfo(p.jpgURL).lastModified());
    // Copies finish on several threads; the count shown only goes up and ends at the total.
    ASSERT_FALSE(run.progress.isEmpty());
    for (qsizetype i = 1; i < run.progress.size(); ++i)
        EXPECT_LT(run.progress[i - 1].first, run.progress[i].first);
    EXPECT_EQ(run.progress.last(), std::make_pair(5, 5));
}

TEST_F(FileCopyTest, MarkerSidecarsTravelEvenWithoutTheVideoAndSingleFolderHoldsAll) {
    PhotoItem video;
    video.jpgURL = write(src(QStringLiteral("clip.mov")), "video");
    write(src(QStringLiteral("clip.mov.xmp")), "markers");
    const PhotoItem p = pair(QStringLiteral("IMG_0003"));
    QDir().mkpath(out());
    const Run raws = copy({video, p}, DuplicateHandling::overwrite, false, true, true);
    EXPECT_EQ(namesIn(out()), (QStringList{"IMG_0003.CR2", "clip.mov.xmp"}));
    EXPECT_EQ(raws.result.copiedXMP, 1);
}

TEST_F(FileCopyTest, AClipsMarkersTakeTheNameItsCopyGotAndStayBehindWhenItIsSkipped) {
    PhotoItem video;
    video.jpgURL = write(src(QStringLiteral("clip.mp4")), "video");
    write(src(QStringLiteral("clip.mp4.xmp")), "markers");
    write(out(QStringLiteral("JPG/clip.mp4")), "an earlier export");
    write(out(QStringLiteral("JPG/clip.mp4.xmp")), "its markers");

    Run run = copy({video}, DuplicateHandling::rename, true, false);
    EXPECT_EQ(namesIn(out(QStringLiteral("JPG"))),
              (QStringList{"clip.mp4", "clip.mp4.xmp", "clip_1.mp4", "clip_1.mp4.xmp"}));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/clip_1.mp4.xmp"))), QByteArray("markers"));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/clip.mp4.xmp"))), QByteArray("its markers"));

    run = copy({video}, DuplicateHandling::skip, true, false);
    EXPECT_EQ(run.result.skipped, 2);
    EXPECT_EQ(run.result.copiedXMP, 0);
    EXPECT_EQ(run.progress.last(), std::make_pair(2, 2));
    EXPECT_EQ(namesIn(out(QStringLiteral("JPG"))).size(), 4);
}

TEST_F(FileCopyTest, TakenNamesFollowTheChoiceAndNoTwoCopiesShareOne) {
    const PhotoItem a = jpg(QStringLiteral("A.JPG"));
    write(out(QStringLiteral("JPG/A.JPG")), "old A");
    write(out(QStringLiteral("JPG/A_1.JPG")), "old A_1");
    PhotoItem twin;  // same name, another folder
    twin.jpgURL = write(dir.filePath(QStringLiteral("other/A.JPG")), "twin");

    Run run = copy({a, twin}, DuplicateHandling::rename, true, false);
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A_2.JPG"))), bytes(a.jpgURL));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A_3.JPG"))), QByteArray("twin"));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A.JPG"))), QByteArray("old A"));
    EXPECT_TRUE(run.result.verified);

    run = copy({a, twin}, DuplicateHandling::skip, true, false);
    EXPECT_EQ(run.result.skipped, 2);
    EXPECT_EQ(run.result.copiedJPG, 0);
    EXPECT_EQ(run.progress.last(), std::make_pair(2, 2));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A.JPG"))), QByteArray("old A"));

    run = copy({a}, DuplicateHandling::overwrite, true, false);
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A.JPG"))), bytes(a.jpgURL));
    // Nothing half-written or temporary stays behind.
    for (const QString& name : namesIn(out(QStringLiteral("JPG"))))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST_F(FileCopyTest, EmptyCancelledAndFailingRuns) {
    Run run = copy({});
    EXPECT_EQ(run.result.totalFiles, 0);
    EXPECT_TRUE(run.result.verified);
    EXPECT_TRUE(run.progress.isEmpty());
    EXPECT_TRUE(QFileInfo(out(QStringLiteral("JPG"))).isDir());
    EXPECT_TRUE(QFileInfo(out(QStringLiteral("RAW"))).isDir());

    const PhotoItem a = jpg(QStringLiteral("C.JPG"));
    std::atomic<bool> cancelled{true};
    const CopyResult stopped = FileCopyService::copyPhotos({a}, dir.filePath(QStringLiteral("stopped")), QStringLiteral("JPG"),
                                                           QStringLiteral("RAW"), DuplicateHandling::overwrite, true, true,
                                                           false, false, 0.92, {}, &cancelled);
    EXPECT_EQ(stopped.copiedJPG, 0);
    EXPECT_TRUE(namesIn(dir.filePath(QStringLiteral("stopped/JPG"))).isEmpty());

    write(dir.filePath(QStringLiteral("blocked")), "a file where the folder would go");
    const CopyResult blocked = FileCopyService::copyPhotos({a}, dir.filePath(QStringLiteral("blocked")), QStringLiteral("JPG"),
                                                           QStringLiteral("RAW"), DuplicateHandling::overwrite, true, true,
                                                           false, false, 0.92, {});
    ASSERT_EQ(blocked.failedFiles.size(), 1);
    EXPECT_TRUE(blocked.failedFiles.first().startsWith(QStringLiteral("폴더 생성 실패: ")));

    PhotoItem gone;
    gone.jpgURL = src(QStringLiteral("gone.JPG"));
    run = copy({gone}, DuplicateHandling::overwrite, true, false);
    EXPECT_EQ(run.result.failedFiles, QStringList{QStringLiteral("JPG 복사 실패: gone — 소스 파일 열기 실패 (파일이나 폴더가 없습니다)")});
}

TEST_F(FileCopyTest, FastCopyErrors) {
    const auto missing = FileCopyService::fastCopy(src(QStringLiteral("none")), out(QStringLiteral("x")));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, -1);
    EXPECT_EQ(missing->description, QStringLiteral("소스 파일 열기 실패 (파일이나 폴더가 없습니다)"));
    EXPECT_EQ(missing->error, ENOENT);
    const QString from = write(src(QStringLiteral("s.JPG")), "data");
    const auto noFolder = FileCopyService::fastCopy(from, dir.filePath(QStringLiteral("no/such/folder/s.JPG")));
    ASSERT_TRUE(noFolder.has_value());
    EXPECT_EQ(noFolder->code, -2);
    write(dir.filePath(QStringLiteral("taken.JPG")), "keep");
    EXPECT_TRUE(FileCopyService::fastCopy(from, dir.filePath(QStringLiteral("taken.JPG"))).has_value());
    EXPECT_EQ(bytes(dir.filePath(QStringLiteral("taken.JPG"))), QByteArray("keep"));
    EXPECT_FALSE(FileCopyService::fastCopy(from, dir.filePath(QStringLiteral("taken.JPG")), true).has_value());
    EXPECT_EQ(bytes(dir.filePath(QStringLiteral("taken.JPG"))), QByteArray("data"));
}

TEST_F(FileCopyTest, FindDuplicatesReportsBothKinds) {
    const PhotoItem p = pair(QStringLiteral("IMG_0009"));
    write(out(QStringLiteral("JPG/IMG_0009.JPG")), "x");
    write(out(QStringLiteral("RAW/IMG_0009.CR2")), "x");
    EXPECT_EQ(FileCopyService::findDuplicates({p}, out(), QStringLiteral("JPG"), QStringLiteral("RAW"), false),
              (QStringList{"IMG_0009.JPG", "IMG_0009.CR2"}));
    EXPECT_TRUE(FileCopyService::findDuplicates({p}, out(), QStringLiteral("JPG"), QStringLiteral("RAW"), true).isEmpty());
}

TEST_F(FileCopyTest, LightroomExportCopiesWritesSidecarsAndRenames) {
    PhotoItem p = pair(QStringLiteral("IMG_0001"));
    p.rating = 4;
    PhotoItem lone = jpg(QStringLiteral("IMG_0002.JPG"));
    lone.colorLabel = ColorLabel::green;
    QList<std::pair<int, int>> steps;
    CopyResult r = FileCopyService::exportForLightroom({p, lone}, out(), DuplicateHandling::overwrite,
                                                       [&](int d, int t) { steps.append({d, t}); });
    EXPECT_EQ(r.totalFiles, 5);
    EXPECT_EQ(r.copiedRAW, 1);
    EXPECT_EQ(r.copiedJPG, 2);
    EXPECT_EQ(r.copiedXMP, 2);
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(steps.last(), std::make_pair(5, 5));
    EXPECT_EQ(namesIn(out()), (QStringList{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.JPG", "IMG_0002.xmp"}));
    EXPECT_TRUE(bytes(out(QStringLiteral("IMG_0002.xmp"))).contains("crs:RawFileName=\"IMG_0002.JPG\""));
    EXPECT_TRUE(bytes(out(QStringLiteral("IMG_0001.xmp"))).contains("xmp:Label=\"Winner\""));

    // Under rename the copy and its sidecar take a new base name; the old sidecar stays.
    const QByteArray oldSidecar = bytes(out(QStringLiteral("IMG_0001.xmp")));
    const PhotoItem cr3 = rawOnly(QStringLiteral("IMG_0001.CR3"));
    write(out(QStringLiteral("IMG_0001.CR3")), "existing");
    r = FileCopyService::exportForLightroom({cr3}, out(), DuplicateHandling::rename, {});
    EXPECT_EQ(bytes(out(QStringLiteral("IMG_0001_1.CR3"))), bytes(cr3.jpgURL));
    EXPECT_TRUE(bytes(out(QStringLiteral("IMG_0001_1.xmp"))).contains("crs:RawFileName=\"IMG_0001_1.CR3\""));
    EXPECT_EQ(bytes(out(QStringLiteral("IMG_0001.xmp"))), oldSidecar);

    // Under skip a taken entry adds all its steps, so the progress reaches its total.
    steps.clear();
    r = FileCopyService::exportForLightroom({p}, out(), DuplicateHandling::skip, [&](int d, int t) { steps.append({d, t}); });
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(steps.last(), std::make_pair(3, 3));
    EXPECT_EQ(FileCopyService::findDuplicatesForLightroom({p}, out()), (QStringList{"IMG_0001.CR2", "IMG_0001.xmp"}));
}

TEST_F(FileCopyTest, LightroomReportsAFailedCompanion) {
    PhotoItem p = pair(QStringLiteral("IMG_0005"));
    QFile::remove(p.jpgURL);  // the companion JPEG has gone
    const CopyResult r = FileCopyService::exportForLightroom({p}, out(), DuplicateHandling::overwrite, {});
    EXPECT_EQ(r.copiedRAW, 1);
    EXPECT_EQ(r.copiedJPG, 0);
    EXPECT_EQ(r.failedFiles, QStringList{QStringLiteral("JPG 복사 실패: IMG_0005 — 소스 파일 열기 실패 (파일이나 폴더가 없습니다)")});
    EXPECT_FALSE(r.verified);
}

TEST_F(FileCopyTest, AdjustedPhotosGoThroughTheDevelopRender) {
    const PhotoItem a = jpg(QStringLiteral("A.JPG"));
    const PhotoItem b = jpg(QStringLiteral("B.png"));
    const PhotoItem plain = jpg(QStringLiteral("C.JPG"));
    const PhotoItem raw = rawOnly(QStringLiteral("D.CR2"));
    QStringList rendered;
    std::mutex renderedLock;  // renders run on several copy threads
    ExportHooks& hooks = ExportHooks::shared();
    hooks.hasDevelopAdjustments = [&](const QString& p) { return p != plain.jpgURL; };
    hooks.renderToJPEG = [&](const QString& source, const QString& dest, double quality) {
        {
            std::lock_guard<std::mutex> guard(renderedLock);
            rendered << source;
        }
        EXPECT_DOUBLE_EQ(quality, 0.8);
        return source != b.jpgURL && Fixtures::writeText(dest, "rendered");
    };
    const CopyResult r = FileCopyService::copyPhotos({a, b, plain}, out(), QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                     DuplicateHandling::overwrite, true, false, false, true, 0.8, {});
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/A.jpg"))), QByteArray("rendered"));
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/C.JPG"))), bytes(plain.jpgURL));
    EXPECT_EQ(r.copiedJPG, 2);
    EXPECT_EQ(r.failedFiles, QStringList{QStringLiteral("JPG 보정 저장 실패: B — 보정한 사진을 만들 수 없습니다 (원본을 읽을 수 없거나 보정하지 못했습니다)")});
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(rendered.size(), 2);
    // An adjusted RAW-only photo gets its adjusted JPEG beside its RAW; unasked, only the RAW.
    rendered.clear();
    const QString both = dir.filePath(QStringLiteral("both"));
    const CopyResult withRaw = FileCopyService::copyPhotos({raw}, both, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                           DuplicateHandling::overwrite, true, true, false, true, 0.8, {});
    EXPECT_EQ(rendered, QStringList{raw.jpgURL});
    EXPECT_EQ(bytes(both + QStringLiteral("/JPG/D.jpg")), QByteArray("rendered"));
    EXPECT_EQ(bytes(both + QStringLiteral("/RAW/D.CR2")), bytes(raw.jpgURL));
    EXPECT_EQ(withRaw.copiedJPG, 1);
    EXPECT_EQ(withRaw.copiedRAW, 1);
    const QString plainRun = dir.filePath(QStringLiteral("unasked"));
    FileCopyService::copyPhotos({raw}, plainRun, QStringLiteral("JPG"), QStringLiteral("RAW"), DuplicateHandling::overwrite,
                                true, true, false, false, 0.8, {});
    EXPECT_FALSE(QFileInfo::exists(plainRun + QStringLiteral("/JPG/D.jpg")));
    EXPECT_TRUE(QFileInfo::exists(plainRun + QStringLiteral("/RAW/D.CR2")));
    // The pre-check also names the JPEG an adjusted RAW would give.
    write(out(QStringLiteral("JPG/D.jpg")), "x");
    EXPECT_EQ(FileCopyService::findDuplicates({raw}, out(), QStringLiteral("JPG"), QStringLiteral("RAW"), false),
              QStringList{QStringLiteral("D.jpg")});
    hooks.hasDevelopAdjustments = nullptr;
    hooks.renderToJPEG = nullptr;
}

// A render whose file cannot be written says why (as the disk said it), and its hidden files go;
// where a disk turned read-only keeps them, the message says how many and where.
TEST_F(FileCopyTest, AnAdjustedPhotoThatCannotBeWrittenSaysWhyAndWhereItsHiddenFilesAre) {
    const PhotoItem a = jpg(QStringLiteral("A.JPG"));
    const PhotoItem b = jpg(QStringLiteral("B.JPG"));
    ExportHooks& hooks = ExportHooks::shared();
    hooks.hasDevelopAdjustments = [](const QString&) { return true; };
    hooks.renderToJPEG = [](const QString&, const QString& dest, double) { return AtomicFile::write(dest, "rendered").ok(); };
    struct Undo {
        ~Undo() {
            AtomicFile::setFaultHookForTesting({});
            ExportHooks::shared().hasDevelopAdjustments = nullptr;
            ExportHooks::shared().renderToJPEG = nullptr;
        }
    } undo;
    for (const auto& [error, reason] : {std::pair{EROFS, "읽기 전용 디스크입니다"}, std::pair{ENOSPC, "디스크 공간이 부족합니다"}}) {
        SCOPED_TRACE(reason);
        // B's render fails on its way to the disk.
        AtomicFile::setFaultHookForTesting([error](AtomicFile::Step step, const QString& path) {
            return step == AtomicFile::Step::write && QFileInfo(path).fileName().startsWith(QLatin1String(".B.jpg.")) ? error : 0;
        });
        const QString to = dir.filePath(QString::fromLatin1(reason));
        const CopyResult r = FileCopyService::copyPhotos({a, b}, to, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                         DuplicateHandling::overwrite, true, false, false, true, 0.9, {});
        EXPECT_EQ(r.failedFiles, QStringList{QStringLiteral("JPG 보정 저장 실패: B — 보정한 사진을 저장할 수 없습니다 (%1)").arg(QString::fromUtf8(reason))});
        EXPECT_EQ(namesIn(to + QStringLiteral("/JPG")), QStringList{QStringLiteral("A.jpg")});
        EXPECT_TRUE(r.leftoverFiles.isEmpty()) << r.leftoverFiles.join(',').toStdString();
    }
    AtomicFile::setFaultHookForTesting({});

    // A disk that went read-only holding a hidden file of the run.
    const QString disk = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    REQUIRE_POSSIBLE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0,
                     "mounting a tmpfs (" << qPrintable(qt_error_string(errno)) << ")");
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    const QString stuck = disk + QStringLiteral("/JPG/.A.jpg.korvanel-Ab12Cd.part");
    ASSERT_TRUE(Fixtures::writeText(stuck, "half"));
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/RAW")));
    ASSERT_EQ(::mount(nullptr, unmount.at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << qt_error_string(errno).toStdString();
    const CopyResult r = FileCopyService::copyPhotos({a}, disk, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                     DuplicateHandling::overwrite, true, false, false, true, 0.9, {});
    EXPECT_EQ(r.failedFiles, QStringList{QStringLiteral("JPG 보정 저장 실패: A — 대상 파일 생성 실패 (읽기 전용 디스크입니다)")});
    EXPECT_EQ(r.leftoverFiles, QStringList{stuck});
    EXPECT_EQ(ExportRuns::exportToastText(ExportTarget::folder, r),
              QStringLiteral("⚠️ 내보내기 실패 — JPG 보정 저장 실패: A — 대상 파일 생성 실패 (읽기 전용 디스크입니다)\n"
                             "지우지 못한 임시 파일 1개(4 B)가 남아 있습니다 (이름이 '.'으로 시작): ") + disk + QStringLiteral("/JPG"));
}

TEST_F(FileCopyTest, NothingGetsANameBetweenCopyAndRenameThatIsNotWhole) {
    // A name taken while the run's copies are still unnamed is kept, and that copy fails.
    const PhotoItem a = jpg(QStringLiteral("A.JPG"));
    const PhotoItem b = jpg(QStringLiteral("B.JPG"));
    ExportHooks& hooks = ExportHooks::shared();
    hooks.hasDevelopAdjustments = [&](const QString& p) { return p == a.jpgURL; };
    hooks.renderToJPEG = [&](const QString&, const QString& dest, double) {
        return Fixtures::writeText(out(QStringLiteral("JPG/B.JPG")), "intruder") && Fixtures::writeText(dest, "rendered");
    };
    CopyResult r = FileCopyService::copyPhotos({a, b}, out(), QStringLiteral("JPG"), QStringLiteral("RAW"),
                                               DuplicateHandling::overwrite, true, false, false, true, 0.9, {});
    EXPECT_EQ(bytes(out(QStringLiteral("JPG/B.JPG"))), QByteArray("intruder"));
    EXPECT_EQ(r.failedFiles, QStringList{QStringLiteral("JPG 복사 실패: B — 대상 파일 생성 실패 (같은 이름이 이미 있습니다)")});
    EXPECT_EQ(r.copiedJPG, 1);
    EXPECT_EQ(namesIn(out(QStringLiteral("JPG"))), (QStringList{"A.jpg", "B.JPG"}));

    // Cancelled during the first of several batches: what was copied gets its name, whole, and
    // nothing temporary stays.
    QList<PhotoItem> many{a};
    for (int i = 0; i < 150; ++i)
        many << jpg(QStringLiteral("M%1.JPG").arg(i));
    std::atomic<bool> cancel{false};
    hooks.renderToJPEG = [&](const QString&, const QString& dest, double) {
        cancel = true;
        return Fixtures::writeText(dest, "rendered");
    };
    r = FileCopyService::copyPhotos(many, dir.filePath(QStringLiteral("cancelled")), QStringLiteral("JPG"),
                                    QStringLiteral("RAW"), DuplicateHandling::overwrite, true, false, false, true, 0.9, {},
                                    &cancel);
    hooks.hasDevelopAdjustments = nullptr;
    hooks.renderToJPEG = nullptr;
    const QStringList named = namesIn(dir.filePath(QStringLiteral("cancelled/JPG")));
    EXPECT_GE(r.copiedJPG, 1);
    EXPECT_LT(r.copiedJPG, 64);
    EXPECT_EQ(named.size(), r.copiedJPG);
    for (const QString& name : named) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        if (name != QStringLiteral("A.jpg"))
            EXPECT_EQ(bytes(dir.filePath(QStringLiteral("cancelled/JPG/") + name)), bytes(src(name)));
    }
}

TEST_F(FileCopyTest, AKilledRunLeavesOnlyWholeFilesUnderTheirNames) {
    QList<PhotoItem> photos;
    for (int i = 0; i < 24; ++i) {
        PhotoItem p;
        p.jpgURL = write(src(QStringLiteral("K%1.JPG").arg(i)), QByteArray(1 << 20, char('a' + i % 26)));
        photos << p;
    }
    for (const int delayMs : {0, 3, 15, 60}) {
        const QString to = dir.filePath(QStringLiteral("killed%1").arg(delayMs));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileCopyService::copyPhotos(photos, to, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                        DuplicateHandling::overwrite, true, false, false, false, 0.9, {});
            ::_exit(0);
        }
        // Killed once the run has begun writing, at a few moments into it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (namesIn(to + QStringLiteral("/JPG")).isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (const QString& name : namesIn(to + QStringLiteral("/JPG"))) {
            if (!name.startsWith(QLatin1Char('.')))
                EXPECT_EQ(bytes(to + QStringLiteral("/JPG/") + name), bytes(src(name))) << name.toStdString();
        }
    }
}

// The folder the photos are in chosen as the export's folder: nothing of theirs is asked about or
// written over (an adjusted render never replaces its original, a sidecar of another program's
// edits stays), and the run says that they stayed instead of counting them as exported.
TEST_F(FileCopyTest, AnExportIntoThePhotosOwnFolderLeavesTheOriginalsAsTheyAre) {
    const PhotoItem a = jpg(QStringLiteral("A.JPG"));
    const PhotoItem adjusted = jpg(QStringLiteral("B.jpg"));
    const PhotoItem c = pair(QStringLiteral("C"));
    const QString theirs = write(src(QStringLiteral("C.xmp")), "<x:xmpmeta>their edits</x:xmpmeta>");
    const QString shoot = QFileInfo(a.jpgURL).absolutePath();
    ExportHooks& hooks = ExportHooks::shared();
    hooks.hasDevelopAdjustments = [&](const QString& p) { return p == adjusted.jpgURL; };
    hooks.renderToJPEG = [](const QString&, const QString& dest, double) { return Fixtures::writeText(dest, "rendered"); };
    struct Reset {
        ~Reset() { ExportHooks::shared().hasDevelopAdjustments = nullptr, ExportHooks::shared().renderToJPEG = nullptr; }
    } reset;

    EXPECT_EQ(FileCopyService::findDuplicates({a, adjusted, c}, shoot, QStringLiteral("JPG"), QStringLiteral("RAW"), true),
              QStringList());
    EXPECT_EQ(FileCopyService::findDuplicatesForLightroom({a, c}, shoot), QStringList());
    const CopyResult r = FileCopyService::copyPhotos({a, adjusted, c}, shoot, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                     DuplicateHandling::overwrite, true, true, true, true, 0.9, {});
    EXPECT_EQ(bytes(a.jpgURL), QByteArray("jpg:A.JPG"));
    EXPECT_EQ(bytes(adjusted.jpgURL), QByteArray("jpg:B.jpg"));
    EXPECT_EQ(bytes(src(QStringLiteral("B_1.jpg"))), QByteArray("rendered"));
    EXPECT_EQ(bytes(*c.rawURL), QByteArray("raw:C"));
    EXPECT_EQ(bytes(theirs), QByteArray("<x:xmpmeta>their edits</x:xmpmeta>"));
    EXPECT_FALSE(QFileInfo::exists(src(QStringLiteral("A.xmp"))));
    EXPECT_EQ(r.alreadyThere, 3);
    EXPECT_EQ(r.copiedJPG, 1);
    EXPECT_EQ(r.copiedRAW, 0);
    EXPECT_TRUE(r.failedFiles.isEmpty());
    EXPECT_EQ(ExportRuns::exportToastText(ExportTarget::folder, r),
              QStringLiteral("내보내기 완료 — JPG 1장, RAW 0장\n이미 그 폴더에 있는 원본 파일 3개는 그대로 두었습니다"));

    const CopyResult lightroom = FileCopyService::exportForLightroom({a, c}, shoot, DuplicateHandling::overwrite, {});
    EXPECT_EQ(bytes(theirs), QByteArray("<x:xmpmeta>their edits</x:xmpmeta>"));
    EXPECT_FALSE(QFileInfo::exists(src(QStringLiteral("A.xmp"))));
    EXPECT_EQ(lightroom.alreadyThere, 2);
    EXPECT_EQ(ExportRuns::exportToastText(ExportTarget::lightroom, lightroom),
              QStringLiteral("ℹ️ 내보낸 파일이 없습니다 — 고른 폴더가 사진이 있는 폴더입니다\n이미 그 폴더에 있는 원본 파일 2개는 그대로 두었습니다"));
}

}  // namespace
