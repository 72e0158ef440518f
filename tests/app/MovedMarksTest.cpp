// A photo that Korvanel moves, copies or renames takes its rating, label, pick and develop
// adjustments along, and its old name keeps none of them for the next file that takes it. Through
// the real window: the smart cull's sorts opened from the 셀렉 menu, the batch rename from the
// photo's menu, a folder renamed in the folder pane; every store read back from disk afterwards
// (both folders' selection files, the settings' folder records, the develop file, the sidecars
// with exiftool).
#include "MarksApp.h"
#include "app/FilterControlsBar.h"
#include "adjustments/DevelopStore.h"
#include "export/BatchRenameView.h"
#include "export/RenameComponentRow.h"
#include "export/RenameTypes.h"
#include "folder-browser/FolderBrowserView.h"
#include "folder-browser/FolderTree.h"
#include "folder-browser/FolderTreeView.h"
#include "grid/ThumbnailCollectionView.h"
#include "selection/ExifTool.h"
#include "selection/RatingOperations.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"
#include "smart-cull/BurstFolder.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

using MarksTest::App;

namespace {

struct Marks {
    int rating = 0;
    QString label;  // raw value; empty for none
    bool pick = false;
    friend bool operator==(const Marks&, const Marks&) = default;
};

std::ostream& operator<<(std::ostream& out, const Marks& m) {
    return out << '(' << m.rating << ',' << (m.label.isEmpty() ? "-" : m.label.toStdString()) << ',' << m.pick << ')';
}

Marks shown(const PhotoItem& p) {
    return {p.rating, p.colorLabel == ColorLabel::none ? QString() : rawValue(p.colorLabel), p.isSpacePicked};
}

// One photo's marks in a folder's selection file.
Marks inFile(const QString& folder, const QString& base) {
    const auto marks = SelectionBackupFile::read(folder);
    if (!marks) return {};
    return {marks->ratings.value(base), marks->colorLabels.value(base), marks->spPicks.value(base)};
}

// One photo's marks in the settings' record of its folder, as the next run finds them on disk.
Marks inRecord(const QString& folder, const QString& base) {
    const QString label = MarksTest::storedMember(StoredMarks::labelsKey, folder).value(base).toString();
    return {int(MarksTest::storedMember(StoredMarks::ratingsKey, folder).value(base).toInt()),
            label == rawValue(ColorLabel::none) ? QString() : label,
            MarksTest::storedMember(StoredMarks::picksKey, folder).value(base).toBool()};
}

// Names the develop file of `folder` keeps records for.
QStringList developed(const QString& folder) {
    DevelopStore::shared().flushNow();
    QFile file(QDir(folder).filePath(QString::fromLatin1(DevelopStore::sidecarFilename)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList names = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("photos")).toObject().keys();
    names.sort();
    return names;
}

template <typename T = QWidget>
T* visible(QWidget* root, const char* name) {
    T* found = nullptr;
    QTest::qWaitFor([&] {
        for (T* c : root->findChildren<T*>(QString::fromLatin1(name)))
            if (c->isVisible()) found = c;
        return found != nullptr;
    }, 10000);
    return found;
}

// Marks photos of the open folder by key, as the photographer does; a pick as the face comparison
// (or a client's selection) gives one.
void mark(App& app, const QString& base, const QList<int>& keys, bool pick = false) {
    for (const int key : keys) app.press(base, key);
    if (pick) RatingOperations::toggleSpacePick(app.store(), app.photo(base)->id);
}

// The smart cull opened from the 셀렉 menu, run to its result.
SmartCullView* runSmartCull(App& app) {
    SmartCullService::shared().clearGroups();
    if (!ShellTest::chooseFromMenuBar(*app.window, QStringLiteral("셀렉"), QStringLiteral("스마트 컬링 (유사 그룹핑 → A컷 추천)...")))
        return nullptr;
    SmartCullView* view = nullptr;
    if (!QTest::qWaitFor([&] { return (view = qobject_cast<SmartCullView*>(app.window->sheets().currentDialog())) != nullptr; }, 10000) ||
        !QTest::qWaitForWindowExposed(view))
        return nullptr;
    QAbstractButton* start = visible<QAbstractButton>(view, "startButton");
    if (!start) return nullptr;
    start->click();
    return QTest::qWaitFor([&] { return visible(view, "groupResultView") != nullptr; }, 120000) ? view : nullptr;
}

// The photos the last run put in clusters of two or more (the ones a sort files), by base name,
// with their cluster folder.
QHash<QString, QString> sortedPhotos(App& app, const QString& root) {
    QHash<QString, QString> out;
    int number = 0;
    for (const PhotoGroup& g : SmartCullService::shared().groups())
        for (const PhotoCluster& c : g.clusters) {
            if (c.photoIDs.size() < 2) continue;
            const QString dir = QDir(root).filePath(QString::asprintf("클러스터_%03d_%d장", ++number, int(c.photoIDs.size())));
            for (const QUuid& id : c.photoIDs)
                if (const auto at = app.store().idx(id)) out.insert(MarksTest::baseName(app.store().photos()[*at].jpgURL), dir);
        }
    return out;
}

// The sort menu's item, as a click on it does.
bool sortInto(SmartCullView* view, const char* item) {
    QToolButton* button = visible<QToolButton>(view, "sortMenuButton");
    QAction* action = button && button->menu() ? button->menu()->findChild<QAction*>(QString::fromLatin1(item)) : nullptr;
    if (!action || !action->isEnabled()) return false;
    action->trigger();
    return true;
}

}  // namespace

// The smart cull's move sort takes the photographer's marks (picks too) and the run's own into
// each cluster folder's stores, the open folder keeps nothing under the names that left, and one
// Ctrl+Z brings files and marks back.
TEST(MovedMarks, SmartCullMoveSortTakesEveryMarkToTheClusterFolderAndCtrlZBringsThemBack) {
    ASSERT_TRUE(ExifTool::available());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Wedding"));
    const int count = int(BurstFolder::make(folder).size());
    App app;
    app.window->actions().revealInFileManager = [](const QString&) {};
    ASSERT_TRUE(app.open(folder, count));
    mark(app, QStringLiteral("IMG_0001"), {Qt::Key_5, Qt::Key_8}, true);
    mark(app, QStringLiteral("IMG_0004"), {Qt::Key_1, Qt::Key_6}, true);
    ASSERT_TRUE(app.settle());
    ASSERT_EQ(inFile(folder, QStringLiteral("IMG_0001")), (Marks{5, rawValue(ColorLabel::green), true}));

    SmartCullView* view = runSmartCull(app);
    ASSERT_NE(view, nullptr);
    const QString root = QDir(folder).filePath(QStringLiteral("_AI분류"));
    const QHash<QString, QString> sorted = sortedPhotos(app, root);
    ASSERT_TRUE(sorted.contains(QStringLiteral("IMG_0001")) && sorted.contains(QStringLiteral("IMG_0004")));
    QHash<QString, Marks> before;  // what the window showed, the run's marks included
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder) before.insert(MarksTest::baseName(p.jpgURL), shown(p));
    ASSERT_TRUE(app.settle());

    ASSERT_TRUE(sortInto(view, "moveSortAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == root && !app.store().isLoading(); }, 30000));
    ASSERT_TRUE(app.settle());
    view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window->sheets().currentDialog() == nullptr; }, 5000));
    const auto sidecarsOf = [](const QString& d) { return ExifTool::sidecarMarks(d); };
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
        const Marks& m = before.value(it.key());
        EXPECT_EQ(inFile(*it, it.key()), m) << it.key().toStdString() << " in its cluster's selection file";
        EXPECT_EQ(inRecord(*it, it.key()), m) << it.key().toStdString() << " in its cluster's settings record";
        EXPECT_EQ(inFile(folder, it.key()), Marks{}) << it.key().toStdString() << " left in the shoot's selection file";
        EXPECT_EQ(inRecord(folder, it.key()), Marks{}) << it.key().toStdString() << " left in the shoot's settings record";
        EXPECT_EQ(sidecarsOf(*it).value(it.key()).rating, m.rating) << it.key().toStdString();
    }
    // The cluster folder opened shows the marks, the pick included.
    const QString cluster = sorted.value(QStringLiteral("IMG_0001"));
    const int inCluster = int(QDir(cluster).entryList({QStringLiteral("IMG_*.JPG")}, QDir::Files).size());
    ASSERT_TRUE(app.open(cluster, inCluster + 1));  // and the A-cut's star copy
    EXPECT_EQ(shown(*app.photo(QStringLiteral("IMG_0001"))), before.value(QStringLiteral("IMG_0001")));
    if (const PhotoItem* star = app.photo(QStringLiteral("★_IMG_0001")))
        EXPECT_EQ(shown(*star), before.value(QStringLiteral("IMG_0001")));

    // Back in the shoot, Ctrl+Z: the files and their marks return, the cluster folders keep none.
    // (Opening the cluster folder to look at it did not take the undo away.)
    ASSERT_TRUE(app.open(folder, count - int(sorted.size())));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app.window.get()), Qt::Key_Z,
                    Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == count && !app.store().isLoading(); }, 30000))
        << app.store().toastMessage().toStdString();
    ASSERT_TRUE(app.settle());
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
        EXPECT_EQ(shown(*app.photo(it.key())), before.value(it.key())) << it.key().toStdString();
        EXPECT_EQ(inFile(folder, it.key()), before.value(it.key())) << it.key().toStdString();
        EXPECT_EQ(inFile(*it, it.key()), Marks{}) << it.key().toStdString() << " left in its cluster folder";
        EXPECT_EQ(inRecord(*it, it.key()), Marks{}) << it.key().toStdString() << " left in its cluster folder";
    }
}

// The copy sort gives each copy the marks of its photo and leaves the photo's own where they were.
TEST(MovedMarks, SmartCullCopySortGivesTheCopiesTheMarksAndKeepsTheOriginals) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Wedding"));
    const int count = int(BurstFolder::make(folder).size());
    App app;
    app.window->actions().revealInFileManager = [](const QString&) {};
    ASSERT_TRUE(app.open(folder, count));
    mark(app, QStringLiteral("IMG_0002"), {Qt::Key_3, Qt::Key_9}, true);
    SmartCullView* view = runSmartCull(app);
    ASSERT_NE(view, nullptr);
    const QString root = QDir(folder).filePath(QStringLiteral("_AI분류"));
    const QHash<QString, QString> sorted = sortedPhotos(app, root);
    ASSERT_TRUE(sorted.contains(QStringLiteral("IMG_0002")));
    QHash<QString, Marks> before;
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder) before.insert(MarksTest::baseName(p.jpgURL), shown(p));
    ASSERT_TRUE(app.settle());

    ASSERT_TRUE(sortInto(view, "copySortAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == root && !app.store().isLoading(); }, 30000));
    ASSERT_TRUE(app.settle());
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
        EXPECT_EQ(inFile(*it, it.key()), before.value(it.key())) << it.key().toStdString() << " in its cluster";
        EXPECT_EQ(inFile(folder, it.key()), before.value(it.key())) << it.key().toStdString() << " in the shoot";
    }
    EXPECT_EQ(before.value(QStringLiteral("IMG_0002")).pick, true);
}

// The smart cull's result line says what it did to the photos the photographer had marked: which
// it left as they were (the blurred frame, already one star and red) and which got an empty mark
// filled (a yellow label → three stars and yellow).
TEST(MovedMarks, SmartCullSaysWhichOfThePhotographersPhotosItLeftAndWhichItFilled) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Wedding"));
    const int count = int(BurstFolder::make(folder).size());
    App app;
    ASSERT_TRUE(app.open(folder, count));
    // Every photo marked by hand: a yellow label; the out-of-focus frame one star and red.
    QHash<QString, Marks> mine;
    for (int i = 1; i <= count; ++i) {
        const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        mark(app, base, i == 4 ? QList<int>{Qt::Key_1, Qt::Key_6} : QList<int>{Qt::Key_7});
        mine.insert(base, shown(*app.photo(base)));
    }
    ASSERT_TRUE(app.settle());
    ASSERT_NE(runSmartCull(app), nullptr);
    // Every photo of a cluster gets a recommendation: none is unrated any more.
    int whole = 0, filled = 0;
    for (const PhotoGroup& g : SmartCullService::shared().groups())
        for (const PhotoCluster& c : g.clusters)
            for (const QUuid& id : c.photoIDs) {
                const auto at = app.store().idx(id);
                if (!at) continue;
                const QString base = MarksTest::baseName(app.store().photos()[*at].jpgURL);
                const Marks now = shown(app.store().photos()[*at]);
                const Marks& was = mine.value(base);
                // Nothing of the photographer's is replaced, only empty marks are filled.
                if (was.rating) EXPECT_EQ(now.rating, was.rating) << base.toStdString();
                EXPECT_EQ(now.label, was.label) << base.toStdString();
                (now == was ? whole : filled) += 1;
            }
    ASSERT_EQ(whole, 1) << "the blurred frame is in no cluster, or was changed";
    ASSERT_GT(filled, 0);
    const QString status = SmartCullService::shared().statusMessage();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" — 이미 표시한 사진 중 1장은 그대로 두고, %1장은 빈 항목만 채웠습니다").arg(filled)))
        << status.toStdString();
}

namespace {

// The grid's cell of the photo `base`, in its viewport.
QPoint cellOf(App& app, const QString& base) {
    auto* grid = app.window->findChild<ThumbnailCollectionView*>();
    if (!grid) return {};
    grid->flushUpdates();
    const QList<PhotoItem> list = app.store().filteredPhotos();
    for (int row = 0; row < list.size(); ++row)
        if (!list[row].isFolder && MarksTest::baseName(list[row].jpgURL) == base) return grid->itemViewportRect(row).center();
    return {};
}

// The batch rename opened from the photo's menu, for the whole list, its pattern the text `name`
// alone (the sequence number taken out).
BatchRenameView* openRename(App& app, const QString& base, const QString& name) {
    auto* grid = app.window->findChild<ThumbnailCollectionView*>();
    if (!grid || !ShellTest::chooseFromContextMenu(grid->viewport(), cellOf(app, base), QStringLiteral("이름 변경*"))) return nullptr;
    BatchRenameView* sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = qobject_cast<BatchRenameView*>(app.window->sheets().currentDialog())) != nullptr; }, 10000))
        return nullptr;
    QWidget* targets = sheet->findChild<QWidget*>(QStringLiteral("targetPicker"));
    QTest::mouseClick(targets->findChildren<QPushButton*>().at(int(RenameTypes::targets().indexOf(RenameTarget::all))), Qt::LeftButton);
    if (sheet->row(0) && !sheet->row(0)->textField()) sheet->row(0)->removeButton()->click();
    if (!QTest::qWaitFor([&] { return sheet->row(0) && sheet->row(0)->textField() && !sheet->row(1); }, 5000)) return nullptr;
    sheet->row(0)->textField()->setFocus();
    QTest::keyClicks(sheet->row(0)->textField(), name);
    return sheet;
}

struct ShownLine {
    QString renamed;  // as the sheet shows it
    QString problem;  // why it stays as it is (empty: it is renamed)
    friend bool operator==(const ShownLine&, const ShownLine&) = default;
};

std::ostream& operator<<(std::ostream& out, const ShownLine& l) {
    return out << '"' << l.renamed.toStdString() << "\" " << l.problem.toStdString();
}

// The preview's lines as the sheet shows them.
QList<ShownLine> previewShown(BatchRenameView* sheet) {
    QList<ShownLine> out;
    for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("previewRenamed")))
        if (l->isVisibleTo(sheet)) out << ShownLine{l->text(), l->property("problem").toString()};
    return out;
}

QString labelText(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

}  // namespace

// A rename takes the photo's marks and its develop adjustment to the new name in every store; the
// old name keeps nothing (a new file of that name starts clean), and the sheet's undo brings all of
// it back.
TEST(MovedMarks, BatchRenameTakesMarksAndAdjustmentsToTheNewNameAndLeavesTheOldOneEmpty) {
    ASSERT_TRUE(ExifTool::available());
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.filePath(QStringLiteral("shoot")), 3);
    App app;
    ASSERT_TRUE(app.open(folder, 3));
    mark(app, QStringLiteral("IMG_0001"), {Qt::Key_3, Qt::Key_8, Qt::Key_BracketRight}, true);
    ASSERT_TRUE(app.settle());
    const Marks m{3, rawValue(ColorLabel::green), true};
    ASSERT_EQ(inFile(folder, QStringLiteral("IMG_0001")), m);
    ASSERT_EQ(developed(folder), QStringList{QStringLiteral("IMG_0001.JPG")});

    // The strip's third star lists this photo alone: the sheet works on the listed photos, and the
    // others would take the same name.
    auto* filters = app.window->findChild<FilterControlsBar*>();
    ASSERT_NE(filters, nullptr);
    QTest::mouseClick(filters->starButton(3), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellOf(app, QStringLiteral("IMG_0002")).isNull() && cellOf(app, QStringLiteral("IMG_0003")).isNull(); }, 5000));
    BatchRenameView* sheet = openRename(app, QStringLiteral("IMG_0001"), QStringLiteral("dup"));
    ASSERT_NE(sheet, nullptr);
    const QList<ShownLine> one{{QStringLiteral("dup.JPG"), {}}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShown(sheet) == one; }, 5000)) << ::testing::PrintToString(previewShown(sheet));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("renameButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage() == QStringLiteral("1개 파일 변경 완료"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.photo(QStringLiteral("dup")) && !app.store().isLoading(); }, 20000));
    ASSERT_TRUE(app.settle());

    const QString dup = QDir(folder).filePath(QStringLiteral("dup.JPG"));
    EXPECT_EQ(shown(*app.photo(QStringLiteral("dup"))), m);
    EXPECT_TRUE(DevelopStore::shared().hasAdjustments(dup));
    EXPECT_EQ(developed(folder), QStringList{QStringLiteral("dup.JPG")});
    EXPECT_EQ(inFile(folder, QStringLiteral("dup")), m);
    EXPECT_EQ(inRecord(folder, QStringLiteral("dup")), m);
    EXPECT_EQ(ExifTool::sidecarMarks(folder).value(QStringLiteral("dup")).rating, 3);
    EXPECT_EQ(inFile(folder, QStringLiteral("IMG_0001")), Marks{});
    EXPECT_EQ(inRecord(folder, QStringLiteral("IMG_0001")), Marks{});

    // A new file under the old name starts with nothing of the photo that had it.
    ASSERT_TRUE(QFile::copy(QDir(folder).filePath(QStringLiteral("IMG_0002.JPG")), QDir(folder).filePath(QStringLiteral("IMG_0001.JPG"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 4 && app.photo(QStringLiteral("IMG_0001")); }, 30000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shown(*app.photo(QStringLiteral("IMG_0001"))), Marks{});
    EXPECT_FALSE(DevelopStore::shared().hasAdjustments(QDir(folder).filePath(QStringLiteral("IMG_0001.JPG"))));
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("IMG_0001.JPG"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3; }, 30000));

    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("undoButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage() == QStringLiteral("되돌리기 완료"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.photo(QStringLiteral("IMG_0001")) && !app.store().isLoading(); }, 20000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shown(*app.photo(QStringLiteral("IMG_0001"))), m);
    EXPECT_EQ(developed(folder), QStringList{QStringLiteral("IMG_0001.JPG")});
    EXPECT_EQ(inFile(folder, QStringLiteral("IMG_0001")), m);
    EXPECT_EQ(inFile(folder, QStringLiteral("dup")), Marks{});
    EXPECT_EQ(inRecord(folder, QStringLiteral("dup")), Marks{});
}

// The preview shows the names the disk will hold and says, for each photo that stays as it is,
// why: a name an earlier photo takes, a separate RAW that would pair with a JPEG of its new name,
// a name longer than the disk takes (the sheet keeps its width); "/" is written as "_" and shown so.
// A run then does what the preview said, and the three photos stay three.
TEST(MovedMarks, BatchRenamePreviewShowsTheWrittenNamesAndRefusesWhatTheDiskOrAPairWouldChange) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shoot"));
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    spec.rawOnly = 1;
    spec.rawExtension = QStringLiteral("DNG");
    spec.jpeg.size = QSize(48, 32);
    const Fixtures::FolderContents files = Fixtures::makeFolder(folder, spec);
    App app;
    app.store().sortMode = SortMode::nameAsc;  // the batch numbers the photos in list order
    ASSERT_TRUE(app.open(folder, 3));
    const QString tooLong(300, QLatin1Char('x'));
    const QString pairs = QStringLiteral("dup.JPG 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다");
    const QString earlier = QStringLiteral("앞의 사진이 같은 새 이름을 받습니다");
    const QString longer = QStringLiteral("새 이름이 너무 깁니다 (이 디스크의 파일 이름은 255바이트까지입니다)");
    const struct {
        QString typed;
        QList<ShownLine> lines;  // IMG_0001.JPG, IMG_0002.JPG, IMG_0003.DNG
    } cases[] = {
        {QStringLiteral("dup"),
         {{QStringLiteral("dup.JPG"), {}}, {QStringLiteral("⚠ dup.JPG"), earlier}, {QStringLiteral("⚠ dup.DNG"), pairs}}},
        {QStringLiteral("a/b"),
         {{QStringLiteral("a_b.JPG"), {}},
          {QStringLiteral("⚠ a_b.JPG"), earlier},
          {QStringLiteral("⚠ a_b.DNG"), QStringLiteral("a_b.JPG 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다")}}},
        {tooLong,
         {{QStringLiteral("⚠ ") + tooLong + QStringLiteral(".JPG"), longer},
          {QStringLiteral("⚠ ") + tooLong + QStringLiteral(".JPG"), longer},
          {QStringLiteral("⚠ ") + tooLong + QStringLiteral(".DNG"), longer}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        BatchRenameView* sheet = openRename(app, QStringLiteral("IMG_0001"), c.typed);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previewShown(sheet).size() == 3; }, 5000));
        EXPECT_EQ(previewShown(sheet), c.lines);
        // However long the name, the sheet reads without scrolling sideways.
        auto* body = sheet->findChild<QScrollArea*>();
        ASSERT_NE(body, nullptr);
        const auto fits = [&] {
            QApplication::processEvents();
            return body->horizontalScrollBar()->maximum() == 0;
        };
        EXPECT_TRUE(fits());
        int refused = 0;
        for (const ShownLine& l : c.lines) refused += l.problem.isEmpty() ? 0 : 1;
        const int renamed = 3 - refused;
        EXPECT_EQ(labelText(sheet, "previewCount"), QStringLiteral("%1개 파일 이름 변경 예정").arg(renamed));
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("renameButton")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage().has_value() && !sheet->isRenaming(); }, 20000));
        EXPECT_EQ(*sheet->resultMessage(), QStringLiteral("성공 %1, 실패 %2").arg(renamed).arg(refused));
        EXPECT_TRUE(fits());
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3 && !app.store().isLoading(); }, 20000));
        if (renamed) {
            // Back to the shoot's own names for the next case.
            QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("undoButton")), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage() == QStringLiteral("되돌리기 완료"); }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return app.photo(QStringLiteral("IMG_0001")) && !app.store().isLoading(); }, 20000));
        }
        for (const QString& f : files.all()) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.window->sheets().currentDialog() == nullptr; }, 5000));
    }
}

// A folder renamed in the folder pane takes what the settings keep of its photos (their marks'
// record, their develop records) to its new path: the photos show them there, and a new folder of
// the old name, with a file of the same name, starts clean.
TEST(MovedMarks, AFolderRenamedInTheFolderPaneTakesItsPhotosRecordsAndLeavesTheOldPathEmpty) {
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    for (const char* d : {"Desktop", "Documents"}) QDir().mkpath(home + QLatin1Char('/') + QLatin1String(d));
    const QString shoot = MarksTest::makeShoot(home + QStringLiteral("/Pictures/Day1"), 3);
    FolderTree::RootEnvironment::overrideLiveForTesting(FolderTree::RootEnvironment::forHome(home, root.filePath(QStringLiteral("none"))));
    const auto restore = qScopeGuard([] { FolderTree::RootEnvironment::overrideLiveForTesting(std::nullopt); });
    App app;
    ASSERT_TRUE(app.open(shoot, 3));
    mark(app, QStringLiteral("IMG_0001"), {Qt::Key_3, Qt::Key_8, Qt::Key_BracketRight}, true);
    ASSERT_TRUE(app.settle());
    const Marks m{3, rawValue(ColorLabel::green), true};
    ASSERT_EQ(inRecord(shoot, QStringLiteral("IMG_0001")), m);

    app.window->browsing()->setFolderBrowserExpanded(true);
    auto* sidebar = app.window->findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    const QString pictures = home + QStringLiteral("/Pictures");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->rowIndex(pictures) >= 0; }, 10000));
    if (tree->rowIndex(shoot) < 0) QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->chevronRect(tree->rowIndex(pictures)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->rowIndex(shoot) >= 0; }, 10000));
    tree->startRename(shoot);
    tree->renameField()->setText(QStringLiteral("Day1 Wedding"));
    QTest::keyClick(tree->renameField(), Qt::Key_Return);
    const QString renamed = pictures + QStringLiteral("/Day1 Wedding");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.loaded(renamed, 3); }, 20000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shown(*app.photo(QStringLiteral("IMG_0001"))), m);
    EXPECT_EQ(inRecord(renamed, QStringLiteral("IMG_0001")), m);
    EXPECT_EQ(inRecord(shoot, QStringLiteral("IMG_0001")), Marks{});
    EXPECT_EQ(developed(renamed), QStringList{QStringLiteral("IMG_0001.JPG")});
    EXPECT_TRUE(DevelopStore::shared().hasAdjustments(renamed + QStringLiteral("/IMG_0001.JPG")));

    // The next card's Day1: the same file names, nothing of the renamed folder's photos.
    MarksTest::makeShoot(shoot, 2);
    ASSERT_TRUE(app.open(shoot, 2));
    EXPECT_EQ(shown(*app.photo(QStringLiteral("IMG_0001"))), Marks{});
    EXPECT_FALSE(DevelopStore::shared().hasAdjustments(shoot + QStringLiteral("/IMG_0001.JPG")));
}
