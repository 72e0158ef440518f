// Search by meaning through the real window: with the tiny encoder models in the user's models
// folder and the aggressive cache on, the open folder is indexed, "ai: …" narrows the list,
// find-similar selects the nearest photos, and each folder keeps its match set. Without models
// the window says so and writes no index. (The tiny image model points red photos along the one
// direction every text query takes, so any query finds the red ones.)
#include "../search/SearchFixtures.h"
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/ProgressStackOverlay.h"
#include "browser/FilmstripView.h"
#include "app/FilterControlsBar.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"
#include "app/SheetRegistry.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionView.h"
#include "grid/PhotoGridModel.h"
#include "learning/BurstPickerDialog.h"
#include "model/MemoryGuardService.h"
#include "search/EmbeddingIndex.h"
#include "search/ImageEmbeddingService.h"
#include "platform/WorkQueue.h"
#include "search/SemanticSearchService.h"
#include "search/TextEncoderService.h"
#include "store/VisualSearchMatches.h"
#include "support/Fixtures.h"
#include "support/StoredEmbeddings.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSlider>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <sys/stat.h>

namespace {

bool waitForSearch(const std::function<bool()>& condition, int ms = 20000) { return QTest::qWaitFor(condition, ms); }

using ShellTest::shoot;

// `count` small photos of one colour family.
void writePhotos(const QString& folder, const QString& prefix, int count, QColor base) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QColor c = QColor::fromRgb(qBound(0, base.red() - i, 255), qBound(0, base.green() - i, 255),
                                         qBound(0, base.blue() - i, 255));
        ASSERT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/%1%2.jpg").arg(prefix).arg(i, 2, 10, QLatin1Char('0')),
                                        {.size = {96, 64}, .content = Fixtures::Content::solid, .color = c, .meta = {}}));
    }
}

// The entries the grid on screen shows, after its pending update.
int gridRows(ComposedApp& app) {
    app.grid()->flushUpdates();
    return app.grid()->gridModel().rowCount(QModelIndex());
}

// Waits until every photo cell in the grid's view has its thumbnail.
bool thumbnailsIn(ComposedApp& app) {
    return QTest::qWaitFor([&] {
        app.grid()->flushUpdates();
        const QList<PhotoItem> rows = app.store().filteredPhotos();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r].isFolder || rows[r].isParentFolder) continue;
            if (!app.grid()->itemViewportRect(r).intersects(app.grid()->viewport()->rect())) continue;
            if (app.parts.actions().cachedThumbnail(rows[r].jpgURL).isNull()) return false;
        }
        return true;
    }, 15000);
}

int shownPhotos(PhotoStore& store) {
    int n = 0;
    for (const PhotoItem& p : store.filteredPhotos()) n += !p.isFolder && !p.isParentFolder;
    return n;
}

QAction* menuEntrySearch(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

const QString findSimilarText = QStringLiteral("이 사진과 비슷한 사진 찾기");

struct SearchApp : ComposedApp {
    SearchApp() : ComposedApp(QString(), 0) { store().aggressiveCache = true; }
    void type(const QString& text) {
        QLineEdit* edit = window.browsing()->row2()->filterControls()->searchEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::optional<PhotoItem> photo(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (QFileInfo(p.jpgURL).fileName() == name) return p;
        return std::nullopt;
    }
    std::unique_ptr<QMenu> menuFor(const QString& name) {
        return std::unique_ptr<QMenu>(GridActions::shared().photoMenu(store(), *photo(name), &window));
    }
};

// Once the index of `folder` (red00 and nine others) is made again, find-similar finds the nine.
void findsTheNineOthersOnceIndexed(SearchApp& app, const QString& folder) {
    ASSERT_TRUE(waitForSearch([&] { return storedEmbeddings(EmbeddingIndex::shared(), folder) == 10; }));
    SemanticSearchService::shared().waitForIndexing();
    app.store().toastMessage = QString();
    const std::unique_ptr<QMenu> menu = app.menuFor(QStringLiteral("red00.jpg"));
    menuEntrySearch(menu.get(), findSimilarText)->trigger();
    ASSERT_TRUE(waitForSearch([&] { return app.store().toastMessage().startsWith(QStringLiteral("🔍")); }))
        << app.toasts.join(" / ").toStdString();
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("🔍 비슷한 사진 9장 찾음"));
}

class SearchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(SearchFixtures::modelsDir()).removeRecursively();
        ImageEmbeddingService::shared().forgetModelForTesting();
        TextEncoderService::shared().forgetModelForTesting();
        VisualSearchMatches::shared().setMatchedURLs({});
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SearchEndToEnd, IndexSearchFindSimilarAndPerFolderMatches) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage", "MobileCLIPText"}));
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
    const QString a = dir.filePath("A"), b = dir.filePath("B");
    writePhotos(a, "red", 45, QColor(250, 30, 30));
    writePhotos(a, "blue", 10, QColor(30, 30, 250));
    writePhotos(a, "green", 10, QColor(30, 250, 30));
    writePhotos(b, "b", 3, QColor(250, 30, 30));

    SearchApp app;
    ASSERT_TRUE(app.open(a, 65));
    // The folder is indexed in the background 0.5 s after its list settled.
    ASSERT_TRUE(waitForSearch([&] { return storedEmbeddings(EmbeddingIndex::shared(), a) == 65; }));

    app.type(QStringLiteral("ai: test"));
    ASSERT_TRUE(waitForSearch([&] { return app.store().visualSearchActive(); }));
    EXPECT_EQ(shownPhotos(app.store()), 45);  // the red ones
    for (const PhotoItem& p : app.store().filteredPhotos())
        if (!p.isFolder && !p.isParentFolder) {
            EXPECT_TRUE(QFileInfo(p.jpgURL).fileName().startsWith("red"));
        }
    EXPECT_EQ(gridRows(app), app.store().filteredPhotos().size());
    ActiveFilterBadge* badge = app.window.browsing()->row1()->activeFilterBadge();
    EXPECT_TRUE(badge->isVisible());
    EXPECT_TRUE(thumbnailsIn(app));
    shoot(&app.window, "search-1-ai-query");

    // Another folder shows its own list; coming back brings the match set back without a search.
    ASSERT_TRUE(app.open(b, 3));
    EXPECT_FALSE(app.store().visualSearchActive());
    EXPECT_EQ(shownPhotos(app.store()), 3);
    ASSERT_TRUE(app.open(a, 65));
    EXPECT_TRUE(app.store().visualSearchActive());
    EXPECT_EQ(shownPhotos(app.store()), 45);
    EXPECT_EQ(gridRows(app), app.store().filteredPhotos().size());

    // The badge clears the search (the folder record stays).
    badge->click();
    EXPECT_FALSE(app.store().visualSearchActive());
    EXPECT_TRUE(VisualSearchMatches::shared().matchedURLs().isEmpty());
    EXPECT_EQ(shownPhotos(app.store()), 65);

    // Find similar from the photo menu (the filmstrip's and the declarative grid's): the 50
    // nearest (44 reds, then blues) and the photo itself.
    std::unique_ptr<QMenu> menu = app.menuFor(QStringLiteral("red00.jpg"));
    QAction* similar = menuEntrySearch(menu.get(), findSimilarText);
    ASSERT_NE(similar, nullptr);
    app.store().toastMessage = QString();
    similar->trigger();
    ASSERT_TRUE(waitForSearch([&] { return app.store().toastMessage().startsWith(QStringLiteral("🔍")); }));
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("🔍 비슷한 사진 50장 찾음"));
    EXPECT_TRUE(app.store().showOnlySelected());
    EXPECT_EQ(app.store().selectedPhotoIDs().size(), 51);
    int reds = 0, greens = 0;
    for (const PhotoItem& p : app.store().filteredPhotos()) {
        reds += QFileInfo(p.jpgURL).fileName().startsWith("red");
        greens += QFileInfo(p.jpgURL).fileName().startsWith("green");
    }
    EXPECT_EQ(reds, 45);
    EXPECT_EQ(greens, 0);
    EXPECT_EQ(gridRows(app), app.store().filteredPhotos().size());
    EXPECT_TRUE(thumbnailsIn(app));
    shoot(&app.window, "search-2-find-similar");

    // The memory guard's deepest level closes the index; the next search opens it again.
    MemoryGuardService::shared().runReleaseHandlers(MemoryGuardService::Level::emergency, {MemoryCaches::embeddingIndex});
    EXPECT_FALSE(EmbeddingIndex::shared().openFolderForTesting().has_value());
    app.type(QStringLiteral("ai: another"));
    ASSERT_TRUE(waitForSearch([&] { return app.store().visualSearchActive(); }));
    EXPECT_EQ(shownPhotos(app.store()), 45);
}

TEST_F(SearchEndToEnd, WithoutModelsTheWindowSaysSoAndWritesNoIndex) {
    const QString a = dir.filePath("Plain");
    writePhotos(a, "p", 4, QColor(250, 30, 30));
    ManualClock clock;
    ScopedClock scoped(clock);
    SearchApp app;
    ASSERT_TRUE(app.open(a, 4));
    clock.advanceForTesting(1.0);  // past the indexing start
    SemanticSearchService::shared().waitForIndexing();
    EXPECT_FALSE(QFileInfo::exists(EmbeddingIndex::shared().databasePathForTesting(a)));

    app.store().toastMessage = QString();
    app.type(QStringLiteral("ai: sea"));
    ASSERT_TRUE(waitForSearch([&] {
        clock.advanceForTesting(0.05);  // the search waits for typing to pause
        return !app.store().toastMessage().isEmpty();
    }));
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("AI 검색을 사용할 수 없습니다 — 텍스트 인코더 모델이 없습니다"));
    EXPECT_FALSE(app.store().visualSearchActive());
    EXPECT_EQ(shownPhotos(app.store()), 4);
    shoot(&app.window, "search-0-no-models");

    std::unique_ptr<QMenu> menu = app.menuFor(QStringLiteral("p00.jpg"));
    EXPECT_EQ(menuEntrySearch(menu.get(), findSimilarText), nullptr);
    EXPECT_FALSE(QFileInfo::exists(EmbeddingIndex::shared().databasePathForTesting(a)));
}

// The open folder's index was cut short or overwritten: find-similar says the index is damaged
// and being made again (never that an option already on should be turned on), the damaged file
// is kept aside, and once the index is made again find-similar finds the photos.
TEST_F(SearchEndToEnd, DamagedIndexIsKeptAsideAndMadeAgain) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage", "MobileCLIPText"}));
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
    const QString a = dir.filePath("Damaged");
    writePhotos(a, "red", 6, QColor(250, 30, 30));
    writePhotos(a, "blue", 4, QColor(30, 30, 250));
    SearchApp app;
    ASSERT_TRUE(app.open(a, 10));
    ASSERT_TRUE(waitForSearch([&] { return storedEmbeddings(EmbeddingIndex::shared(), a) == 10; }));
    SemanticSearchService::shared().waitForIndexing();

    const QString db = EmbeddingIndex::shared().databasePathForTesting(a);
    EmbeddingIndex::shared().close();
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, 'x'));
    }
    std::unique_ptr<QMenu> menu = app.menuFor(QStringLiteral("red00.jpg"));
    menuEntrySearch(menu.get(), findSimilarText)->trigger();
    ASSERT_TRUE(waitForSearch([&] { return app.toastsWith(QStringLiteral("임베딩 인덱스가 손상되어")) == 1; }))
        << app.toasts.join(" / ").toStdString();
    EXPECT_EQ(app.toasts.filter(QStringLiteral("손상")).first(), QStringLiteral("⚠️ 임베딩 인덱스가 손상되어 따로 보관하고 다시 만듭니다"));
    EXPECT_EQ(app.toastsWith(QStringLiteral("적극 캐시 모드 ON")), 0);
    EXPECT_EQ(QDir(QFileInfo(db).path()).entryList({QFileInfo(db).fileName() + ".bad-*"}, QDir::Files).size(), 1);

    findsTheNineOthersOnceIndexed(app, a);
}

// In place of the open folder's index stands something SQLite cannot open at all (a folder a
// sync conflict or a restore left, a pipe): find-similar no longer says there is nothing to compare
// with; it says the index could not be opened and is being made again, the thing is kept aside as
// it was, and once the index is made again find-similar finds the photos.
TEST_F(SearchEndToEnd, AnIndexThatCannotBeOpenedIsKeptAsideAndMadeAgain) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage", "MobileCLIPText"}));
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        const QString a = dir.filePath(fifo ? "Piped" : "Restored");
        writePhotos(a, "red", 6, QColor(250, 30, 30));
        writePhotos(a, "blue", 4, QColor(30, 30, 250));
        SearchApp app;
        ASSERT_TRUE(app.open(a, 10));
        ASSERT_TRUE(waitForSearch([&] { return storedEmbeddings(EmbeddingIndex::shared(), a) == 10; }));
        SemanticSearchService::shared().waitForIndexing();

        const QString db = EmbeddingIndex::shared().databasePathForTesting(a);
        EmbeddingIndex::shared().close();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(db + suffix);
        if (fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(db).constData(), 0600), 0);
        else ASSERT_TRUE(QDir().mkpath(db + "/restored"));

        std::unique_ptr<QMenu> menu = app.menuFor(QStringLiteral("red00.jpg"));
        menuEntrySearch(menu.get(), findSimilarText)->trigger();
        ASSERT_TRUE(waitForSearch([&] { return app.toastsWith(QStringLiteral("임베딩 인덱스 파일을 열 수 없어")) == 1; }))
            << app.toasts.join(" / ").toStdString();
        EXPECT_EQ(app.toasts.filter(QStringLiteral("열 수 없어")).first(),
                  QStringLiteral("⚠️ 임베딩 인덱스 파일을 열 수 없어 따로 보관하고 다시 만듭니다"));
        EXPECT_EQ(app.toastsWith(QStringLiteral("비교할 다른 사진이 없습니다")), 0);
        const QStringList aside = QDir(QFileInfo(db).path())
                                      .entryList({QFileInfo(db).fileName() + ".bad-*"},
                                                 QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(QFileInfo(db).path() + "/" + aside.first());
        EXPECT_EQ(kept.isDir(), !fifo);

        findsTheNineOthersOnceIndexed(app, a);
    }
}

// Where the indexes are kept stands a file (a restore left it): no index can be made for the open
// folder, and the window says so with the path instead of staying silent.
TEST_F(SearchEndToEnd, WhenNoIndexCanBeMadeTheWindowSaysSo) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage", "MobileCLIPText"}));
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
    const QString a = dir.filePath("Unindexable");
    writePhotos(a, "red", 4, QColor(250, 30, 30));
    const QString db = EmbeddingIndex::shared().databasePathForTesting(a);
    const QString indexes = QFileInfo(db).path();
    EmbeddingIndex::shared().close();
    ASSERT_TRUE(QDir(indexes).removeRecursively());
    ASSERT_TRUE(Fixtures::writeText(indexes, "not a folder"));

    SearchApp app;
    ASSERT_TRUE(app.open(a, 4));
    ASSERT_TRUE(waitForSearch([&] { return app.toastsWith(QStringLiteral("임베딩 인덱스 파일을 만들 수 없어")) == 1; }))
        << app.toasts.join(" / ").toStdString();
    EXPECT_TRUE(app.toasts.filter(QStringLiteral("만들 수 없어")).first().endsWith(db));
    SemanticSearchService::shared().waitForIndexing();
    EXPECT_EQ(app.toastsWith(QStringLiteral("만들 수 없어")), 1);  // once, not for every photo
    EXPECT_EQ(Fixtures::readBytes(indexes), QByteArray("not a folder"));
    ASSERT_TRUE(QFile::remove(indexes));
}

// In the layout with the filmstrip, a right click on a photo there opens its menu; its
// find-similar item focuses that photo, selects it with the ones most like it, and the window says
// how many it found.
TEST_F(SearchEndToEnd, TheFilmstripsRightClickFindsSimilarPhotos) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    const QString a = dir.filePath("Strip");
    writePhotos(a, "red", 4, QColor(250, 30, 30));
    writePhotos(a, "blue", 2, QColor(30, 30, 250));
    SearchApp app;
    ASSERT_TRUE(app.open(a, 6));
    ASSERT_TRUE(waitForSearch([&] { return storedEmbeddings(EmbeddingIndex::shared(), a) == 6; }));
    SemanticSearchService::shared().waitForIndexing();

    QTest::mouseClick(app.window.browsing()->row2()->layoutButton(), Qt::LeftButton);
    const auto restore = qScopeGuard([&] { app.store().setLayoutMode(LayoutMode::gridPreview); });
    FilmstripView* strip = nullptr;
    ASSERT_TRUE(waitForSearch([&] {
        for (FilmstripView* s : app.window.findChildren<FilmstripView*>())
            if (s->isVisible()) strip = s;
        return strip != nullptr;
    }));
    strip->flushUpdates();
    const QList<PhotoItem> shown = app.store().filteredPhotos();
    int blue = -1;
    for (int i = 0; i < shown.size(); ++i)
        if (QFileInfo(shown[i].jpgURL).fileName() == QStringLiteral("blue01.jpg")) blue = i;
    ASSERT_GE(blue - strip->windowStart(), 0);
    ASSERT_LT(blue - strip->windowStart(), strip->visibleSlots());

    // The menu runs its own loop: its item is clicked from a timer once it is up.
    bool offered = false;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, &picker, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        picker.stop();
        QAction* item = menuEntrySearch(menu, findSimilarText);
        offered = item && item->isVisible() && item->isEnabled();
        if (offered) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        // Never left open: its loop would hold the test.
        if (menu->isVisible()) {
            offered = false;
            menu->close();
        }
    });
    picker.start(20);
    app.store().toastMessage = QString();
    const QPoint at = strip->slotRect(blue - strip->windowStart()).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, strip->mapToGlobal(at));
    QApplication::sendEvent(strip, &click);
    picker.stop();
    ASSERT_TRUE(offered);

    ToastOverlay* banner = app.window.toast();
    ASSERT_TRUE(waitForSearch([&] { return banner->isShown() && banner->text().startsWith(QStringLiteral("🔍")); }))
        << app.toasts.join(" / ").toStdString();
    EXPECT_EQ(banner->text(), QStringLiteral("🔍 비슷한 사진 5장 찾음"));
    EXPECT_TRUE(app.store().showOnlySelected());
    EXPECT_EQ(app.store().selectedPhotoIDs().size(), 6);
    EXPECT_EQ(app.store().selectedPhotoID(), shown[blue].id);
}

TEST_F(SearchEndToEnd, WithTheImageEncoderTheBurstSheetOffersSceneSimilarity) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    const QString a = dir.filePath("Bursts");
    writePhotos(a, "b", 2, QColor(250, 30, 30));
    SearchApp app;
    ASSERT_TRUE(app.open(a, 2));
    for (QAction* m : app.window.menuBar()->actions())
        if (m->menu() && m->text() == QStringLiteral("셀렉"))
            for (QAction* entry : m->menu()->actions())
                if (entry->text() == QStringLiteral("연사 베스트 자동 선별...")) entry->trigger();
    BurstPickerDialog* sheet = nullptr;
    ASSERT_TRUE(waitForSearch([&] { return (sheet = qobject_cast<BurstPickerDialog*>(app.window.sheets().currentDialog())); }));
    EXPECT_TRUE(sheet->findChild<QSlider*>(QStringLiteral("similarity"))->isEnabled());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("similarityNote")), nullptr);
    sheet->reject();
}
