// The selection-learning tools through the real window: the ledger behind the culling keys, and
// the burst, smart-select, taste-training and face-comparison sheets opened from the 셀렉 menu
// on generated folders.
#include "ComposedApp.h"
#include "app/SheetRegistry.h"
#include "learning/BurstPickerDialog.h"
#include "learning/FaceCompareSheet.h"
#include "learning/LearningEmbeddings.h"
#include "learning/PreferenceTrainingDialog.h"
#include "learning/SelectionEventStore.h"
#include "learning/SmartSelectView.h"
#include "learning/UserPreferenceService.h"
#include "selection/RatingOperations.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

bool waitForLearningSheets(const std::function<bool()>& condition, int ms = 15000) { return QTest::qWaitFor(condition, ms); }

void shootLearningSheets(QWidget* widget, const QString& name) { ShellTest::shoot(widget, name); }

QString labelTextLearningSheets(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

// The hue of a label's text as drawn: that of its most saturated pixel (-1: no coloured pixel).
int drawnHue(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    if (!l) return -1;
    const QImage image = l->grab().toImage();
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!best.isValid() || c.hsvSaturation() > best.hsvSaturation()) best = c;
        }
    return best.isValid() && best.hsvSaturation() > 60 ? best.hsvHue() : -1;
}
bool drawnGreen(QWidget* root, const char* name) {
    const int hue = drawnHue(root, name);
    return hue >= 80 && hue <= 170;
}

// Rows of the ledger: "kind|payload|uuid|file name", oldest first.
QStringList ledgerRows() {
    SelectionEventStore::shared().flush();
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open(SelectionEventStore::defaultPath().toUtf8().constData(), &db) != SQLITE_OK) return out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT kind, IFNULL(payload, '-'), photo_uuid, photo_path FROM events ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < 4; ++i) cols.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
        cols[3] = cols[3].section('/', -1);
        out.append(cols.join('|'));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

struct LearningSheetsWindow : ComposedApp {
    LearningSheetsWindow() : ComposedApp(QString(), 0) {}
    template <typename Sheet>
    Sheet* openFromMenu(const QString& text) {
        if (!ShellTest::chooseFromMenuBar(window, QStringLiteral("셀렉"), text)) return nullptr;
        if (!waitForLearningSheets([&] { return qobject_cast<Sheet*>(window.sheets().currentDialog()) != nullptr; })) return nullptr;
        auto* sheet = qobject_cast<Sheet*>(window.sheets().currentDialog());
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }
    // A copy: the store's list changes under a reference with every mark.
    PhotoItem photo(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (p.jpgURL.endsWith(name)) return p;
        return {};
    }
};

// Files named IMG_0001.JPG … with capture times `seconds` (empty: no date).
QString shootFolder(QTemporaryDir& dir, const QList<std::optional<double>>& seconds, QSize size = QSize(320, 240)) {
    const QString folder = dir.filePath("Shoot");
    for (int i = 0; i < seconds.size(); ++i) {
        Fixtures::JpegSpec spec;
        spec.size = size;
        spec.content = Fixtures::Content::noise;
        if (seconds[i]) {
            const QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(10, 0)).addSecs(qint64(*seconds[i]));
            spec.meta.dateTimeOriginal = t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        }
        EXPECT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0')), spec));
    }
    return folder;
}

TEST(LearningSheets, CullingKeysWriteTheLedger) {
    QTemporaryDir dir;
    const QString folder = shootFolder(dir, {0, 100});
    const int before = int(ledgerRows().size());
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 2));
    const PhotoItem first = w.store().photos()[w.store().idx(*w.store().selectedPhotoID()).value()];
    w.press(Qt::Key_5);
    w.press(Qt::Key_5);
    w.press(Qt::Key_6);
    const QStringList rows = ledgerRows().mid(before);
    const QString uuid = first.id.toString(QUuid::WithoutBraces).toUpper();
    const QString name = first.jpgURL.section('/', -1);
    EXPECT_EQ(rows, (QStringList{"rated|5|" + uuid + "|" + name, "rated|0|" + uuid + "|" + name,
                                 QStringLiteral("colorLabel|빨강|") + uuid + "|" + name}));
    const QFileInfo wal(SelectionEventStore::defaultPath() + "-wal");
    EXPECT_TRUE(wal.exists());
}

// The ledger file was cut short or overwritten before this start: it is kept aside with a date,
// the person is told once, and the culling keys go on into a new ledger.
TEST(LearningSheets, DamagedLedgerIsKeptAsideAndTheKeysGoOn) {
    QTemporaryDir dir;
    const QString folder = shootFolder(dir, {0, 100});
    SelectionEventStore::reopenSharedForTesting();  // what follows is a new start
    const QString path = SelectionEventStore::defaultPath();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(8192, 'x'));
    }
    const QDir data = QFileInfo(path).dir();
    const QStringList before = data.entryList({"selection_events.sqlite3.bad-*"}, QDir::Files);

    LearningSheetsWindow w;
    const auto told = [&] { return w.toastsWith(QStringLiteral("셀렉 학습 기록 파일이 손상되어")); };
    ASSERT_TRUE(waitForLearningSheets([&] { return told() == 1; })) << w.toasts.join(" / ").toStdString();
    const QStringList after = data.entryList({"selection_events.sqlite3.bad-*"}, QDir::Files);
    ASSERT_EQ(after.size(), before.size() + 1);
    QString kept;
    for (const QString& name : after)
        if (!before.contains(name)) kept = name;
    EXPECT_TRUE(w.toasts.filter(QStringLiteral("손상")).first().contains(kept)) << kept.toStdString();

    ASSERT_TRUE(w.open(folder, 2));
    w.press(Qt::Key_4);
    const QStringList rows = ledgerRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("rated|4|")));
    QFile old(data.filePath(kept));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.read(16), QByteArray(16, 'x'));
    EXPECT_EQ(told(), 1);
}

// Something that is no ledger file at all stands in its place (a folder a sync conflict or a
// restore left, a pipe, a link that leads nowhere): it is moved aside as it is, the person is told
// once, and the culling keys go on into a new ledger that the training sheet counts.
TEST(LearningSheets, ALedgerThatCannotBeOpenedIsKeptAsideAndTheKeysGoOn) {
    enum class Kind { folder, fifo, danglingLink };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"a folder", Kind::folder}, {"a FIFO", Kind::fifo}, {"a link to nothing", Kind::danglingLink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = shootFolder(dir, {0, 100});
        SelectionEventStore::reopenSharedForTesting();  // what follows is a new start
        const QString path = SelectionEventStore::defaultPath();
        const QDir data = QFileInfo(path).dir();
        for (const QString& name : data.entryList({"selection_events.sqlite3*"}, QDir::AllEntries | QDir::System | QDir::Hidden))
            ASSERT_TRUE(QFileInfo(data.filePath(name)).isDir() ? QDir(data.filePath(name)).removeRecursively()
                                                              : QFile::remove(data.filePath(name)));
        const QByteArray native = QFile::encodeName(path);
        switch (c.kind) {
        case Kind::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_TRUE(Fixtures::writeText(path + "/restored.txt", "kept"));
            break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); break;
        case Kind::danglingLink: ASSERT_TRUE(QFile::link(dir.filePath("gone/ledger.sqlite3"), path)); break;
        }
        struct stat original {};
        ASSERT_EQ(::lstat(native.constData(), &original), 0);

        LearningSheetsWindow w;
        const auto told = [&] { return w.toastsWith(QStringLiteral("셀렉 학습 기록 파일을 열 수 없어")); };
        ASSERT_TRUE(waitForLearningSheets([&] { return told() == 1; })) << w.toasts.join(" / ").toStdString();
        const QStringList aside =
            data.entryList({"selection_events.sqlite3.bad-*"}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(w.toasts.filter(QStringLiteral("열 수 없어")).first().contains(aside.first()));
        struct stat kept {};
        ASSERT_EQ(::lstat(QFile::encodeName(data.filePath(aside.first())).constData(), &kept), 0);
        EXPECT_EQ(kept.st_mode & S_IFMT, original.st_mode & S_IFMT);
        if (c.kind == Kind::folder) EXPECT_TRUE(QFileInfo::exists(data.filePath(aside.first()) + "/restored.txt"));

        ASSERT_TRUE(w.open(folder, 2));
        w.press(Qt::Key_4);
        const QStringList rows = ledgerRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows.first().startsWith(QStringLiteral("rated|4|")));
        auto* sheet = w.openFromMenu<PreferenceTrainingDialog>(QStringLiteral("내 취향 학습..."));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(labelTextLearningSheets(sheet, "totalEvents"), QStringLiteral("1"));
        sheet->reject();
        EXPECT_TRUE(waitForLearningSheets([&] { return !w.window.sheets().currentDialog(); }));
        EXPECT_EQ(told(), 1);
    }
}

TEST(LearningSheets, SmartSelectAppliesWhatItShows) {
    QTemporaryDir dir;
    // Undated: bursts by file number; five in a row.
    const QString folder = shootFolder(dir, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 5));
    auto* sheet = w.openFromMenu<SmartSelectView>(QStringLiteral("스마트 셀렉..."));
    ASSERT_NE(sheet, nullptr);
    QList<QLabel*> values = sheet->findChildren<QLabel*>("statValue");
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0]->text(), "1");
    EXPECT_EQ(values[1]->text(), "5");
    EXPECT_EQ(values[2]->text(), "2");  // normal keeps 40 %
    EXPECT_TRUE(sheet->findChild<QWidget*>("analysisNotice")->isVisible());
    // Strict recomputes at once and says so.
    ShellTest::buttonWithText(sheet, QStringLiteral("엄격"))->click();
    EXPECT_EQ(labelTextLearningSheets(sheet, "intensityCaption"), QStringLiteral("상위 20%만"));
    EXPECT_EQ(sheet->findChildren<QLabel*>("statValue").value(2)->text(), "1");
    shootLearningSheets(sheet, "smart-select");
    auto* apply = sheet->findChild<QPushButton*>("applyButton");
    ASSERT_TRUE(apply->isVisible());
    apply->click();
    EXPECT_EQ(apply->text(), QStringLiteral("적용 완료"));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(w.store().toastMessage(), QStringLiteral("1장 베스트샷 셀렉 완료"));
    EXPECT_EQ(w.store().undoStack.last().action, QStringLiteral("스마트 셀렉"));
    EXPECT_TRUE(w.photo("IMG_0001.JPG").isSpacePicked);
    // The interval and the minimum size change their own texts only; the figures follow at the
    // next analysis.
    auto* stepper = sheet->findChild<QSpinBox*>("minGroupSize");
    auto* slider = sheet->findChild<QSlider*>("burstThreshold");
    for (int i = 0; i < 4; ++i) QTest::keyClick(stepper, Qt::Key_Up);
    for (int i = 0; i < 3; ++i) QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(labelTextLearningSheets(sheet, "minGroupSizeText"), QStringLiteral("6장 이상"));
    EXPECT_EQ(labelTextLearningSheets(sheet, "burstThresholdText"), QStringLiteral("0.5초 이내"));
    values = sheet->findChildren<QLabel*>("statValue");
    EXPECT_EQ(values.value(0)->text(), "1");
    EXPECT_EQ(values.value(1)->text(), "5");
    EXPECT_EQ(apply->text(), QStringLiteral("적용 완료"));
    ShellTest::buttonWithText(sheet, QStringLiteral("다시 분석"))->click();
    values = sheet->findChildren<QLabel*>("statValue");
    EXPECT_EQ(values.value(0)->text(), "0");  // five in a row are fewer than six
    // A new folder drops the proposal.
    sheet->reject();
    QTemporaryDir other;
    ASSERT_TRUE(w.open(shootFolder(other, {std::nullopt}), 1));
    EXPECT_EQ(w.store().smartSelectResult(), nullptr);
}

TEST(LearningSheets, BurstSheetMarksBestShotsAndRecordsEveryShot) {
    QTemporaryDir dir;
    // Groups of 4, 3 and 2 one second apart, a minute between groups.
    QList<std::optional<double>> times;
    for (int g = 0, sizes[] = {4, 3, 2}; g < 3; ++g)
        for (int i = 0; i < sizes[g]; ++i) times.append(g * 60.0 + i);
    const QString folder = shootFolder(dir, times, QSize(800, 600));
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 9));
    // Run the moment the folder shows, before its capture times have been read (on a busy
    // machine they come seconds later): the files were all written in the same second, so only
    // the capture times cut the groups.
    w.store().photos.mutate([](QList<PhotoItem>& list) {
        for (PhotoItem& p : list) {
            p.captureDate.reset();
            p.exifData = std::nullopt;
        }
    });
    // The first shot is green already: it keeps its label.
    RatingOperations::setColorLabel(w.store(), ColorLabel::green, w.photo("IMG_0001.JPG").id);
    const int before = int(ledgerRows().size());
    auto* sheet = w.openFromMenu<BurstPickerDialog>(QStringLiteral("연사 베스트 자동 선별..."));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelTextLearningSheets(sheet, "strictnessCaption"), QStringLiteral("보통"));
    // Without an image encoder the scene similarity is off, with its reason on screen; every
    // criterion can be chosen.
    EXPECT_FALSE(sheet->findChild<QSlider*>("similarity")->isEnabled());
    EXPECT_TRUE(sheet->findChild<QLabel*>("similarityNote")->isVisible());
    EXPECT_EQ(labelTextLearningSheets(sheet, "similarityNote"),
              QStringLiteral("이미지 임베딩 모델이 없어 장면 유사도는 쓰이지 않습니다 (촬영 간격으로만 묶음)."));
    QStringList disabled;
    QCheckBox* mutualGaze = nullptr;
    for (QCheckBox* box : sheet->findChildren<QCheckBox*>()) {
        if (!box->isEnabled() && box->objectName().isEmpty()) disabled << box->text();
        if (box->text() == QStringLiteral("서로 눈 마주침")) mutualGaze = box;
    }
    EXPECT_TRUE(disabled.isEmpty()) << disabled.join(", ").toStdString();
    ASSERT_NE(mutualGaze, nullptr);
    QTest::mouseClick(mutualGaze, Qt::LeftButton, {}, QPoint(8, mutualGaze->height() / 2));
    EXPECT_TRUE(mutualGaze->isChecked());
    QTest::mouseClick(mutualGaze, Qt::LeftButton, {}, QPoint(8, mutualGaze->height() / 2));
    EXPECT_FALSE(mutualGaze->isChecked());
    sheet->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->isProcessing(); }, 60000));
    shootLearningSheets(sheet, "burst-sheet");
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("✅ 3개 그룹에서 베스트 3장 선별 완료 (총 9장 중)"));
    const QStringList rows = ledgerRows().mid(before);
    int labels = 0, picks = 0, rejects = 0;
    for (const QString& r : rows) {
        labels += r.startsWith("colorLabel|");
        picks += r.startsWith("aiPick|");
        rejects += r.startsWith("aiReject|");
    }
    EXPECT_EQ(picks, 3);
    EXPECT_EQ(rejects, 6);
    int green = 0;
    for (const PhotoItem& p : w.store().photos()) green += p.colorLabel == ColorLabel::green;
    EXPECT_GE(green, 3);
    EXPECT_EQ(w.photo("IMG_0001.JPG").colorLabel, ColorLabel::green);
    EXPECT_EQ(labels + (rows.contains(QStringLiteral("aiPick|-|") + w.photo("IMG_0001.JPG").id.toString(QUuid::WithoutBraces).toUpper() + "|IMG_0001.JPG") ? 1 : 0), 3);
}

// Results that arrive after another folder opened mark nothing there, but every shot of their
// groups still goes into the ledger.
TEST(LearningSheets, BurstResultsOfAFolderLeftBehindStillRecordEveryShot) {
    QTemporaryDir dir, other;
    const QString folder = shootFolder(dir, {0, 1, 2});
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 3));
    const QList<PhotoItem> shots = w.store().photos();
    ASSERT_TRUE(w.open(shootFolder(other, {0}), 1));
    const int before = int(ledgerRows().size());
    BurstPickResult r;
    for (const PhotoItem& p : shots)
        if (!p.isFolder && !p.isParentFolder) r.group.append(p);
    std::sort(r.group.begin(), r.group.end(), [](const PhotoItem& a, const PhotoItem& b) { return a.jpgURL < b.jpgURL; });
    ASSERT_EQ(r.group.size(), 3);
    r.best = r.group[1];
    EXPECT_EQ(BurstPickerDialog::applyResults(w.store(), {r}, BurstPickerCriteria::ResultMarker::greenLabel), 0);
    QStringList kinds;
    for (const QString& row : ledgerRows().mid(before)) kinds << row.section('|', 0, 0) + ':' + row.section('|', 3);
    EXPECT_EQ(kinds, (QStringList{"aiReject:IMG_0001.JPG", "aiPick:IMG_0002.JPG", "aiReject:IMG_0003.JPG"}));
    EXPECT_TRUE(w.store().undoStack.isEmpty() || w.store().undoStack.last().action != QStringLiteral("연사 베스트 선별"));
}

TEST(LearningSheets, BurstSheetSaysWhenThereAreNoBursts) {
    QTemporaryDir dir;
    const QString folder = shootFolder(dir, {0, 100, 200});
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 3));
    auto* sheet = w.openFromMenu<BurstPickerDialog>(QStringLiteral("연사 베스트 자동 선별..."));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->isProcessing(); }));
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("⚠️ 연사 그룹이 감지되지 않았습니다 (최소 2장 연속)."));
    // The outcome line is green whatever it says.
    EXPECT_TRUE(drawnGreen(sheet, "resultMessage")) << drawnHue(sheet, "resultMessage");
}

TEST(LearningSheets, TrainingSheetTrainsFromTheFolderRatings) {
    QTemporaryDir dir;
    const QString folder = shootFolder(dir, {0, 100, 200});
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 3));
    auto* sheet = w.openFromMenu<PreferenceTrainingDialog>(QStringLiteral("내 취향 학습..."));
    ASSERT_NE(sheet, nullptr);
    // The chosen source's row shows the filled ring, the others an empty circle.
    const auto sourceIcon = [&](int i) { return sheet->findChild<QPushButton*>(QStringLiteral("source%1").arg(i))->icon(); };
    EXPECT_EQ(sourceIcon(0).name(), QStringLiteral("largecircle.fill.circle"));
    EXPECT_EQ(sourceIcon(2).name(), QStringLiteral("circle"));
    sheet->findChild<QPushButton*>("start")->click();
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("⚠️ 학습할 positive 샘플이 없습니다."));

    RatingOperations::setRating(w.store(), 5, w.photo("IMG_0001.JPG").id);
    RatingOperations::setRating(w.store(), 4, w.photo("IMG_0002.JPG").id);
    RatingOperations::setRating(w.store(), 1, w.photo("IMG_0003.JPG").id);
    // Without embeddings the profile stays and the sheet says why.
    sheet->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->isTraining(); }));
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("⚠️ 이미지 임베딩을 만들 수 없어 프로필을 바꾸지 않았습니다"));
    EXPECT_TRUE(drawnGreen(sheet, "resultMessage")) << drawnHue(sheet, "resultMessage");

    LearningEmbeddings::setIndexSource([](const QString& path) -> std::optional<LearningEmbeddings::Vector> {
        LearningEmbeddings::Vector v(512, 0.0f);
        v[path.endsWith("IMG_0003.JPG") ? 1 : 0] = 1;
        return v;
    });
    sheet->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->isTraining(); }));
    LearningEmbeddings::setIndexSource(nullptr);
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("✅ 학습 완료 — positive 2장 / negative 1장"));
    EXPECT_EQ(labelTextLearningSheets(sheet, "positiveCount"), QStringLiteral("셀렉본 2장"));
    EXPECT_GE(labelTextLearningSheets(sheet, "totalEvents").toInt(), 3);
    shootLearningSheets(sheet, "training-sheet");

    // An empty profile file is refused and the profile stays.
    Fixtures::writeText(dir.filePath("empty.json"),
                        R"({"positiveVector":[],"negativeVector":[],"positiveCount":0,"negativeCount":0,"updatedAt":0})");
    sheet->importFrom(dir.filePath("empty.json"), UserPreferenceService::MergeStrategy::replace());
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("❌ import 실패: 빈 프로필 파일입니다"));
    EXPECT_EQ(UserPreferenceService::shared().profile().positiveCount, 2);
    sheet->exportTo(dir.filePath("mine.json"));
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("✅ export 완료: mine.json"));
}

// A colleague's profile file claiming far more photos than a profile can stand for is refused
// through the sheet's import button; the profile and its scoring gate stay as they were.
TEST(LearningSheets, ImportedProfileClaimingTooManyPhotosIsRefused) {
    QTemporaryDir dir;
    UserPreferenceService::shared().setProfile(UserPreferenceProfile::empty());
    UserPreferenceProfile claimed;
    claimed.positiveVector.assign(512, 0.0f);
    claimed.positiveVector[0] = 1;
    claimed.positiveCount = 999'999'999;
    Fixtures::writeText(dir.filePath("colleague.json"), claimed.toJson());

    LearningSheetsWindow w;
    auto* sheet = w.openFromMenu<PreferenceTrainingDialog>(QStringLiteral("내 취향 학습..."));
    ASSERT_NE(sheet, nullptr);
    // The file dialog takes the file, then the strategy question is answered "완전히 대체".
    QPushButton* importButton = nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("다른 사람 프로필 import...")) importButton = b;
    ASSERT_NE(importButton, nullptr);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("완전히 대체")) b->click();
        } else if (auto* files = sheet->findChild<QFileDialog*>(); files && files->isVisible()) {
            files->setDirectory(dir.path());
            files->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("colleague.json"));
            // Later: the choice opens the strategy question, which this timer answers.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        }
    });
    answer.start(20);
    importButton->click();
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->resultMessage().isEmpty(); })) << labelTextLearningSheets(sheet, "resultMessage").toStdString();
    answer.stop();
    EXPECT_EQ(labelTextLearningSheets(sheet, "resultMessage"),
              QStringLiteral("❌ import 실패: 프로필의 사진 수가 파일 내용과 맞지 않습니다 (셀렉본 999999999장, 탈락본 0장)"));
    EXPECT_EQ(labelTextLearningSheets(sheet, "positiveCount"), QStringLiteral("셀렉본 0장"));
    EXPECT_FALSE(UserPreferenceService::shared().profile().isTrained());
}

TEST(LearningSheets, FaceComparisonOfTwoPortraits) {
    const QImage portrait(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    REQUIRE_INSTALLED(!portrait.isNull(), "the sample photographs (python3-skimage)");
    QTemporaryDir dir;
    const QString folder = dir.filePath("Portraits");
    QDir().mkpath(folder);
    ASSERT_TRUE(portrait.save(folder + "/IMG_0001.JPG", "JPG", 92));
    ASSERT_TRUE(portrait.mirrored(true, false).save(folder + "/IMG_0002.JPG", "JPG", 92));
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 2));
    w.store().selectAll();
    auto* sheet = w.openFromMenu<FaceCompareSheet>(QStringLiteral("표정 비교..."));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelTextLearningSheets(sheet, "title"), QStringLiteral("표정 비교 (2장)"));
    ASSERT_TRUE(waitForLearningSheets([&] { return !sheet->isLoading(); }, 30000));
    shootLearningSheets(sheet, "face-compare");
    // One person in both pictures, nothing else taken for a face.
    const int rows = 1;
    EXPECT_EQ(labelTextLearningSheets(sheet, "faceCount"), QStringLiteral("1명 감지"));
    EXPECT_EQ(sheet->findChildren<QToolButton*>("bestFace").size(), rows);
    auto* pick = sheet->findChild<QPushButton*>("pickBest");
    ASSERT_TRUE(pick && pick->isVisible());
    pick->click();
    const QString bestName = pick->text().section('(', 1).chopped(1);
    EXPECT_TRUE(w.photo(bestName + ".JPG").isSpacePicked);
    EXPECT_EQ(w.store().toastMessage(), bestName + QStringLiteral(" 스페이스 셀렉 토글"));
    w.store().showToastMessage(QString());
    pick->click();  // already picked: the pick goes, with the same toast
    EXPECT_FALSE(w.photo(bestName + ".JPG").isSpacePicked);
    EXPECT_EQ(w.store().toastMessage(), bestName + QStringLiteral(" 스페이스 셀렉 토글"));
}

}  // namespace

namespace {

// Closed while its faces are being searched, the face comparison lets the search end without
// touching it; the next one opened works.
TEST(LearningSheets, TheFaceComparisonClosedWhileItSearchesIsLeftAlone) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(900, 600);
    Fixtures::makeFolder(dir.path(), spec);
    // The search holds at its first photo until the test lets it go (at the latest when it ends).
    struct Gate {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        std::atomic<int> started{0}, finished{0};
        void release() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            wake.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    FaceCompareSheet::setFaceFinderForTesting([gate](const QString& path) {
        ++gate->started;
        {
            std::unique_lock lock(gate->mutex);
            gate->wake.wait(lock, [&] { return gate->released; });
        }
        FaceComparison::PhotoFaces faces = FaceComparison::facesOf(path);
        ++gate->finished;
        return faces;
    });
    const std::shared_ptr<void> restore(nullptr, [gate](void*) {
        gate->release();
        FaceCompareSheet::setFaceFinderForTesting(nullptr);
    });
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(dir.path(), 3));
    w.keys->setFocus();
    QTest::keyClick(w.keys, Qt::Key_A, Qt::ControlModifier);
    QPointer<FaceCompareSheet> sheet = w.openFromMenu<FaceCompareSheet>(QStringLiteral("표정 비교..."));
    ASSERT_NE(sheet, nullptr);
    // Titled as its menu item.
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("표정 비교"));
    EXPECT_EQ(labelTextLearningSheets(sheet, "title"), QStringLiteral("표정 비교 (3장)"));
    EXPECT_TRUE(waitForLearningSheets([&] { return gate->started.load() == 1; }, 30000));  // the search is under way
    EXPECT_TRUE(sheet->isLoading());

    // Closed with its button while the search holds.
    QAbstractButton* close = ShellTest::buttonWithText(sheet, QStringLiteral("닫기"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(waitForLearningSheets([&] { return !w.window.sheets().currentDialog() && sheet.isNull(); }, 30000));
    gate->release();
    // The search ends and hands its faces to a sheet that is gone: nothing shows, nothing breaks.
    EXPECT_TRUE(waitForLearningSheets([&] { return gate->finished.load() == 3; }, 60000));
    ConcurrentQueue::global(Qos::userInitiated).waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.window.sheets().currentDialog());
    FaceCompareSheet::setFaceFinderForTesting(nullptr);

    // Opened again, it finishes its search.
    sheet = w.openFromMenu<FaceCompareSheet>(QStringLiteral("표정 비교..."));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(waitForLearningSheets([&] { return !sheet->isLoading(); }, 60000));
    close = ShellTest::buttonWithText(sheet, QStringLiteral("닫기"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(waitForLearningSheets([&] { return !w.window.sheets().currentDialog(); }, 30000));
}

}  // namespace

namespace {

// The ledger's event kinds are named in Korean in the training sheet, not by their stored names.
TEST(LearningSheets, TheTrainingSheetListsEventKindsAsStored) {
    QTemporaryDir dir;
    const QString folder = shootFolder(dir, {0, 100});
    LearningSheetsWindow w;
    ASSERT_TRUE(w.open(folder, 2));
    RatingOperations::setRating(w.store(), 5, w.photo("IMG_0001.JPG").id);
    RatingOperations::setColorLabel(w.store(), ColorLabel::red, w.photo("IMG_0002.JPG").id);
    QLabel* kinds = nullptr;
    ASSERT_TRUE(waitForLearningSheets([&] {
        if (auto* open = qobject_cast<PreferenceTrainingDialog*>(w.window.sheets().currentDialog())) {
            open->reject();
            if (!QTest::qWaitFor([&] { return w.window.sheets().currentDialog() == nullptr; }, 5000)) return false;
        }
        auto* sheet = w.openFromMenu<PreferenceTrainingDialog>(QStringLiteral("내 취향 학습..."));
        kinds = sheet ? sheet->findChild<QLabel*>(QStringLiteral("byKind")) : nullptr;
        return kinds && kinds->text().contains(QStringLiteral("colorLabel "));
    }, 20000));
    EXPECT_TRUE(kinds->text().contains(QStringLiteral("rated "))) << kinds->text().toStdString();
    EXPECT_FALSE(kinds->text().contains(QStringLiteral("별점")));
    EXPECT_FALSE(kinds->text().contains(QStringLiteral("컬러 라벨")));
}

}  // namespace
