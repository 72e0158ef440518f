#include "ComposedApp.h"
#include "RealInput.h"
#include "ShellTestSupport.h"
#include "app/BrowsingView.h"
#include "app/FullscreenView.h"
#include "app/GridStatusBar.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "app/SheetRegistry.h"
#include "app/ShellAlertsDialog.h"
#include "export/ExportView.h"
#include "grid/GridActions.h"
#include "app/StartupTask.h"
#include "app/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "settings/UpdateService.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace ShellTest;

namespace {

class RecordingFolderLoading : public FolderLoading {
public:
    void loadFolder(const QString& folder, bool restoreRatings) override { loads << qMakePair(folder, restoreRatings); }
    QList<QPair<QString, bool>> loads;
};

} // namespace

// The window as the application composes it; what its commands would do past the window (the
// trash, the folder loader, the AI run, the history) is recorded instead.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<ComposedApp>(QString(), 0);
        store = &app->store();
        window = &app->window;
        ownLoading = std::exchange(store->services().folderLoading, &loading);
        ShellActions& actions = window->actions();
        actions.deleteFolders = [this](const QSet<QUuid>& ids) {
            calls << QStringLiteral("folders");
            folderCall = ids;
            store->photos = QList<PhotoItem>(); // trashing folders reloads the list
        };
        actions.deleteOriginalFiles = [this](const QSet<QUuid>& ids) {
            calls << QStringLiteral("photos");
            photoCall = ids;
        };
        actions.removeSelectedFromList = [this] { calls << QStringLiteral("remove"); };
        actions.organizeByAICategory = [this] { calls << QStringLiteral("organize"); };
        actions.runAIClassification = [this](const std::optional<QString>& prompt, bool selectedOnly) {
            calls << QStringLiteral("classify:%1:%2").arg(prompt.value_or("-")).arg(selectedOnly);
            sheetOpenAtRetry = store->showAIClassifyResult();
        };
        actions.navigateBack = [this] { calls << QStringLiteral("back"); };
        actions.navigateForward = [this] { calls << QStringLiteral("forward"); };
    }
    void TearDown() override {
        store->services().folderLoading = ownLoading;
        app.reset();
    }
    // The alert the window opens (on a later turn of the event loop).
    QMessageBox* openBox() {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(window->sheets().currentDialog())) != nullptr; }, 20000);
        return box;
    }
    void press(QMessageBox* box, const QString& text) {
        ASSERT_NE(box, nullptr);
        QAbstractButton* b = nullptr;
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == text)
                b = candidate;
        ASSERT_NE(b, nullptr) << text.toStdString();
        b->click();
        ShellTest::handlePosted();
    }
    // The toolbar's more button clicked, then its item `text`.
    bool chooseFromMoreMenu(const QString& text) {
        QWidget* more = window->browsing()->row2()->moreButton();
        return RealInput::chooseFromMenuOpenedBy([&] { RealInput::click(more, more->rect().center()); }, text);
    }
    void clickDualViewerButton() {
        QWidget* dual = window->browsing()->row2()->dualViewerButton();
        RealInput::click(dual, dual->rect().center());
    }

    RecordingFolderLoading loading;
    FolderLoading* ownLoading = nullptr;
    std::unique_ptr<ComposedApp> app;
    PhotoStore* store = nullptr;
    MainWindow* window = nullptr;
    QStringList calls;
    QSet<QUuid> folderCall;
    QSet<QUuid> photoCall;
    bool sheetOpenAtRetry = true;
};

TEST_F(MainWindowTest, OrganizePromptListsFiveCategoriesAndTheRest) {
    QList<PhotoItem> list = makeList({.photos = 7});
    const QStringList categories = {"인물", "풍경", "음식", "건축", "동물", "야경", "제품"};
    for (int i = 0; i < list.size(); ++i)
        list[i].aiCategory = categories[i];
    store->folderURL = QStringLiteral("/shoot");
    store->photos = list;
    // No menu raises it: the flag is set as a caller would.
    store->showOrganizePrompt = true;
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("AI 분류 완료"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("분류 결과를 기반으로 7개 카테고리 폴더를")));
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral(" 외 2개")));
    press(box, QStringLiteral("나중에"));
    EXPECT_TRUE(calls.isEmpty());
    store->showOrganizePrompt = true;
    press(openBox(), QStringLiteral("폴더 정리"));
    EXPECT_EQ(calls, QStringList{"organize"});
    EXPECT_FALSE(store->showOrganizePrompt());
}

TEST_F(MainWindowTest, AIResultRetryOnlyWithFailuresAndAfterClosing) {
    store->aiClassifyResultMessage = QStringLiteral("완료 10 / 실패 0");
    store->showAIClassifyResult = true;
    QTRY_VERIFY(qobject_cast<AIClassifyResultSheet*>(window->sheets().currentDialog()) != nullptr);
    auto* sheet = qobject_cast<AIClassifyResultSheet*>(window->sheets().currentDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(450, 450));
    EXPECT_EQ(sheet->retryButton(), nullptr);
    sheet->closeButton()->click();
    EXPECT_FALSE(store->showAIClassifyResult());

    store->aiClassifyErrors = QList<QPair<QString, QString>>{{"IMG_1.JPG", "timeout"}};
    store->showAIClassifyResult = true;
    QTRY_VERIFY(qobject_cast<AIClassifyResultSheet*>(window->sheets().currentDialog()) != nullptr);
    sheet = qobject_cast<AIClassifyResultSheet*>(window->sheets().currentDialog());
    ASSERT_NE(sheet->retryButton(), nullptr);
    sheet->retryButton()->click();
    EXPECT_EQ(calls, QStringList{"classify:-:0"});
    EXPECT_FALSE(sheetOpenAtRetry); // the sheet's flag is down before the new run starts
}

TEST_F(MainWindowTest, UpToDateAlertShowsTheVersion) {
    UpdateService& updates = UpdateService::shared();
    const auto restore = qScopeGuard([&] { updates.showUpToDateAlert = updates.isChecking = false; });
    updates.showUpToDateAlert = true;
    window->syncSheets();
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("업데이트 확인"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("최신 버전입니다 (v%1)").arg(updates.currentVersion));
    EXPECT_FALSE(updates.currentVersion.isEmpty());
    press(box, QStringLiteral("확인"));
    EXPECT_FALSE(updates.showUpToDateAlert);
    // The update command is greyed out while a check runs.
    updates.isChecking = true;
    QMenu* app = window->menuBar()->findChildren<QMenu*>().value(0);
    ASSERT_NE(app, nullptr);
    emit app->aboutToShow();
    EXPECT_FALSE(window->checkUpdateAction()->isEnabled());
}

TEST_F(MainWindowTest, TitleAndScreens) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Korvanel v") + QStringLiteral(KORVANEL_VERSION));
    EXPECT_EQ(ShellTest::currentScreen(*window), window->startupScreen());
    store->isLoading = true; // a load in progress shows the browsing layout with the loading view
    EXPECT_EQ(ShellTest::currentScreen(*window), window->browsing());
    EXPECT_EQ(window->browsing()->contentStack()->currentWidget(), static_cast<QWidget*>(window->browsing()->loading()));
    store->isLoading = false;
    EXPECT_EQ(ShellTest::currentScreen(*window), window->startupScreen());
    fill(*store, {.photos = 3});
    EXPECT_EQ(ShellTest::currentScreen(*window), window->browsing());
    store->startupMode = StartupMode::tethering;
    EXPECT_EQ(ShellTest::currentScreen(*window), window->tetheringScreen());
    // Back from tethering with a folder open returns to browsing, not to the start screen.
    auto* back = window->tetheringScreen()->findChild<QAbstractButton*>(QStringLiteral("tetherBack"));
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_FALSE(store->startupMode().has_value());
    EXPECT_EQ(ShellTest::currentScreen(*window), window->browsing());
}

TEST_F(MainWindowTest, FullscreenRequestsAndKeys) {
    fill(*store, {.photos = 3});
    // The keys are the key table's, run by the window's key handler the application installed.
    for (int round = 0; round < 2; ++round) {
        store->showFullscreenPreview = true;
        EXPECT_FALSE(store->showFullscreenPreview()); // taken at once, so the next request is a change
        EXPECT_EQ(ShellTest::currentScreen(*window), window->fullscreen());
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_EQ(ShellTest::currentScreen(*window), window->browsing());
    }
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->showFullscreen());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(window->showFullscreen());
    QTest::keyClick(window, Qt::Key_Escape); // Esc outside fullscreen changes nothing
    EXPECT_EQ(ShellTest::currentScreen(*window), window->browsing());
    window->setShowFullscreen(true);
    window->fullscreen()->closeButton()->click();
    EXPECT_FALSE(window->showFullscreen());
}

TEST_F(MainWindowTest, SheetsOpenOneAtATimeAndWriteTheirFlagBack) {
    fill(*store, {.photos = 2});
    store->showExportSheet = true;
    store->showAbout = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->sheets().currentDialog() != nullptr; }, 20000));
    EXPECT_EQ(window->sheets().currentKey(), QStringLiteral("showExportSheet")); // earlier in the chain than About
    EXPECT_EQ(window->sheets().currentDialog()->windowModality(), Qt::WindowModal);
    EXPECT_NE(qobject_cast<ExportView*>(window->sheets().currentDialog()), nullptr);  // the export area's own sheet
    window->sheets().currentDialog()->reject();
    EXPECT_FALSE(store->showExportSheet());
    QTRY_COMPARE(window->sheets().currentKey(), QStringLiteral("showAbout"));
    window->sheets().currentDialog()->reject();
    EXPECT_FALSE(store->showAbout());
    // Raising the flag again opens the sheet again.
    store->showExportSheet = true;
    QTRY_COMPARE(window->sheets().currentKey(), QStringLiteral("showExportSheet"));
    // Dropping the flag from outside closes it.
    store->showExportSheet = false;
    QTRY_VERIFY(window->sheets().currentDialog() == nullptr);
}

TEST_F(MainWindowTest, EverySheetFlagHasOneEntry) {
    const QStringList keys = window->sheets().keysForTesting();
    for (const char* key : {"showAbout", "showBatchRename", "showBurstPickerDialog", "showPreferenceTrainingDialog",
                            "showMetadataEditor", "showExportSheet", "showContactSheet", "showMatchingSheet",
                            "showShortcutHelp", "showSmartSelect", "showSmartCull", "showBatchProcess",
                            "showCustomPrompt", "showKorvanelImportSheet", "showAIClassifyResult", "showOrganizePrompt",
                            "showFaceCompare", "showCompare", "showSlideshow", "showMap", "showImportResult",
                            "showDeleteConfirm", "showDeleteOriginalConfirm"})
        EXPECT_EQ(keys.count(QString::fromLatin1(key)), 1) << key;
}

TEST_F(MainWindowTest, TrashConfirmationFormsPhotosBeforeTheFolderReload) {
    fill(*store, {.photos = 3, .folders = 1, .parentRow = true});
    const QList<PhotoItem> list = store->photos();
    const QUuid parent = list[0].id, folder = list[1].id, p1 = list[2].id, p2 = list[3].id;
    store->pendingDeleteIDs = {parent, folder, p1, p2, QUuid::createUuid()};
    store->showDeleteOriginalConfirm = true;
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F 휴지통으로 이동"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("선택한 5장의 원본 파일(JPG+RAW)을 휴지통으로 이동합니다.")));
    press(box, QStringLiteral("휴지통으로 이동"));
    EXPECT_EQ(calls, (QStringList{"folders", "photos"}));
    EXPECT_EQ(folderCall.size(), 5);
    EXPECT_EQ(photoCall, (QSet<QUuid>{p1, p2})); // no parent row, no folder, no unknown id
    EXPECT_TRUE(store->pendingDeleteIDs.isEmpty());
    EXPECT_FALSE(store->showDeleteOriginalConfirm());
}

TEST_F(MainWindowTest, TrashCancelAndReturnKey) {
    fill(*store, {.photos = 2});
    const QList<QUuid> ids = photoIDs(*store);
    store->pendingDeleteIDs = {ids[0]};
    store->showDeleteOriginalConfirm = true;
    press(openBox(), QStringLiteral("취소"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(store->pendingDeleteIDs.isEmpty());

    store->pendingDeleteIDs = {ids[1]};
    store->showDeleteOriginalConfirm = true;
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return); // Return is the destructive button
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 20000));
    EXPECT_EQ(calls, QStringList{"photos"});
    EXPECT_EQ(photoCall, QSet<QUuid>{ids[1]});
}

// Only a stored false asks; absent, true or a value of another type trash at once.
TEST_F(MainWindowTest, OnlyAStoredFalseAsksBeforeTrashing) {
    fill(*store, {.photos = 2});
    const QList<QUuid> ids = photoIDs(*store);
    UserDefaults& d = store->defaults();
    d.setBool(QStringLiteral("skipDeleteConfirm"), false);
    GridActions::shared().requestDeleteOriginal(*store, {ids[0]});
    EXPECT_TRUE(store->showDeleteOriginalConfirm());
    EXPECT_TRUE(calls.isEmpty());
    press(openBox(), QStringLiteral("취소"));

    const std::vector<std::function<void()>> goesOn{
        [&] { d.removeObject(QStringLiteral("skipDeleteConfirm")); },
        [&] { d.setBool(QStringLiteral("skipDeleteConfirm"), true); },
        [&] { d.setString(QStringLiteral("skipDeleteConfirm"), QStringLiteral("false")); },
    };
    for (std::size_t i = 0; i < goesOn.size(); ++i) {
        goesOn[i]();
        calls.clear();
        photoCall.clear();
        GridActions::shared().requestDeleteOriginal(*store, {ids[1]});
        EXPECT_FALSE(store->showDeleteOriginalConfirm()) << i;
        EXPECT_EQ(calls, QStringList{"photos"}) << i;
        EXPECT_EQ(photoCall, QSet<QUuid>{ids[1]}) << i;
    }
    d.removeObject(QStringLiteral("skipDeleteConfirm"));
}

TEST_F(MainWindowTest, RemoveFromListConfirmation) {
    fill(*store, {.photos = 4});
    const QList<QUuid> ids = photoIDs(*store);
    store->photosToRemove = QSet<QUuid>{ids[0], ids[1], ids[2]};
    store->showDeleteConfirm = true;
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), QStringLiteral("선택한 3장을 목록에서 제거하시겠습니까? (파일은 삭제되지 않습니다)"));
    QTest::keyClick(box, Qt::Key_Escape); // Esc is "취소"
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showDeleteConfirm(); }, 20000));
    EXPECT_TRUE(store->photosToRemove->isEmpty());
    EXPECT_FALSE(store->showDeleteConfirm());
    store->photosToRemove = QSet<QUuid>{ids[3]};
    store->showDeleteConfirm = true;
    press(openBox(), QStringLiteral("제거"));
    EXPECT_EQ(calls, QStringList{"remove"});
}

TEST_F(MainWindowTest, SelectionImportAppliesToTheListAfterTheDialog) {
    fill(*store, {.photos = 3});
    const QList<QUuid> ids = photoIDs(*store);
    window->actions().importSelectionFile = [this](const QString& file, auto done) {
        EXPECT_EQ(file, QStringLiteral("/tmp/pick.korvanel"));
        store->updatePhoto(photoIDs(*store)[0], [](PhotoItem& p) { p.rating = 4; });
        done(SelectionImportOutcome{12, {"A.jpg", "B.jpg", "C.jpg"}});
    };
    window->chooseSelectionFile = [this, &ids]() -> std::optional<QString> {
        // While the file dialog is up, the user rates another photo.
        store->updatePhoto(ids[2], [](PhotoItem& p) { p.rating = 2; });
        return QStringLiteral("/tmp/pick.korvanel");
    };
    window->importSelection();
    EXPECT_EQ(store->photos()[0].rating, 4);
    EXPECT_EQ(store->photos()[2].rating, 2); // the rating made during the dialog survives
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("셀렉 가져오기 완료"));  // three names found no photo: said below
    EXPECT_EQ(box->informativeText(), QStringLiteral("매칭 성공: 12장\n\n미매칭: 3장\nA.jpg, B.jpg, C.jpg"));
    press(box, QStringLiteral("확인"));
    EXPECT_FALSE(store->showImportResult());

    window->chooseSelectionFile = [] { return std::optional<QString>(); }; // cancelled: no alert
    window->importSelection();
    ShellTest::handlePosted();
    EXPECT_FALSE(store->showImportResult());
}

// 셀렉 › 셀렉 가져오기... opens a panel titled for it that offers the exchange file alone.
TEST_F(MainWindowTest, SelectionImportPanelOffersOnlyTheExchangeFile) {
    fill(*store, {.photos = 2});
    QStringList filters;
    QString title, hint;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = panel->nameFilters();
            title = panel->windowTitle();
            hint = panel->toolTip();
            panel->reject();
        }
    });
    poll.start();
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(*window, QStringLiteral("셀렉"), QStringLiteral("셀렉 가져오기...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filters.isEmpty(); }, 10000));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Korvanel (*.korvanel)")});
    EXPECT_EQ(title, QStringLiteral("셀렉 가져오기"));
    EXPECT_EQ(hint, QStringLiteral(".korvanel 파일을 선택하세요"));
    EXPECT_FALSE(store->showImportResult());
}

TEST_F(MainWindowTest, ExportCommandNeedsEntries) {
    EXPECT_FALSE(window->exportSelectionAction()->isEnabled());
    fill(*store, {.photos = 0, .folders = 2});
    EXPECT_TRUE(window->exportSelectionAction()->isEnabled());
    QString proposed;
    QString revealed;
    window->actions().exportSelection = [&](const QString& name) -> std::optional<QString> {
        proposed = name;
        return QStringLiteral("/out/x.korvanel");
    };
    window->actions().revealInFileManager = [&](const QString& p) { revealed = p; };
    window->exportSelection();
    EXPECT_EQ(proposed, QStringLiteral("shoot"));
    EXPECT_EQ(revealed, QStringLiteral("/out/x.korvanel"));
    store->folderURL = std::nullopt;
    window->exportSelection();
    EXPECT_EQ(proposed, QStringLiteral("Korvanel"));
}

TEST_F(MainWindowTest, DroppedFoldersOpenInOrderFilesAreIgnored) {
    QTemporaryDir root;
    QDir(root.path()).mkpath("a");
    QDir(root.path()).mkpath("b");
    QFile f(root.filePath("x.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(window->handleDrop({QUrl::fromLocalFile(root.filePath("x.jpg"))}));
    EXPECT_TRUE(window->handleDrop({}));
    ShellTest::handlePosted();
    EXPECT_TRUE(loading.loads.isEmpty());
    EXPECT_TRUE(window->handleDrop({QUrl::fromLocalFile(root.filePath("a")), QUrl::fromLocalFile(root.filePath("b"))}));
    EXPECT_TRUE(loading.loads.isEmpty()); // opened on the main queue, after the drop returns
    QTRY_COMPARE(loading.loads.size(), 2);
    EXPECT_EQ(loading.loads[0].first, root.filePath("a"));
    EXPECT_EQ(loading.loads[1].first, root.filePath("b"));
    EXPECT_TRUE(loading.loads[1].second); // saved marks are restored
}

TEST_F(MainWindowTest, DualViewerOpensCentredAndClosingClearsTheFlag) {
    fill(*store, {.photos = 2});
    clickDualViewerButton();
    ASSERT_NE(window->dualWindow(), nullptr);
    DualViewerView* dual = window->dualWindow();
    EXPECT_EQ(dual->windowTitle(), QStringLiteral("Korvanel 뷰어"));
    EXPECT_EQ(dual->geometry().size(), QSize(1200, 800));
    EXPECT_TRUE(Shown::texts(dual).contains(QStringLiteral("메인 뷰어에서 사진을 선택하세요")));
    window->openDualViewer(); // already open: nothing
    EXPECT_EQ(window->dualWindow(), dual);
    dual->close();
    EXPECT_FALSE(store->showDualViewer());
    EXPECT_EQ(window->dualWindow(), nullptr);
    clickDualViewerButton(); // opens a new one
    ASSERT_NE(window->dualWindow(), nullptr);
    clickDualViewerButton();
    EXPECT_EQ(window->dualWindow(), nullptr);
}

TEST_F(MainWindowTest, SideButtonsStepThroughHistoryAndAreSwallowed) {
    fill(*store, {.photos = 2});
    QWidget* target = window->browsing()->split();
    QMouseEvent back(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::BackButton,
                     Qt::BackButton, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(target, &back) || calls.isEmpty());
    QMouseEvent forward(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::ForwardButton,
                        Qt::ForwardButton, Qt::NoModifier);
    QApplication::sendEvent(target, &forward);
    EXPECT_TRUE(calls.isEmpty()); // queued, not run inside the handler
    QTRY_COMPARE(calls, (QStringList{"back", "forward"}));
}

TEST_F(MainWindowTest, ToastShowsTheMessageVerbatim) {
    store->showToastMessage(QStringLiteral("100% 완료 \\ 확인"));
    QTRY_VERIFY(window->toast()->isShown());
    EXPECT_EQ(window->toast()->text(), QStringLiteral("100% 완료 \\ 확인"));
}

TEST(StartupTaskTest, ThumbnailCacheTagIsCheckedOnce) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    int clears = 0;
    EXPECT_TRUE(StartupTask::checkThumbnailCacheVersion(defaults, [&] { ++clears; }));
    EXPECT_EQ(defaults.string("thumbCacheVersion"), std::optional<QString>("v8.9.4-cr3-portrait-fix"));
    EXPECT_FALSE(StartupTask::checkThumbnailCacheVersion(defaults, [&] { ++clears; }));
    EXPECT_EQ(clears, 1);
    defaults.setString("thumbCacheVersion", "v8.9.3");
    EXPECT_TRUE(StartupTask::checkThumbnailCacheVersion(defaults, [&] { ++clears; }));
    EXPECT_EQ(clears, 2);
}

TEST(SingleInstanceTest, SecondStartActivatesTheFirst) {
    QTemporaryDir dir;
    const QString name = dir.filePath("instance.sock");
    SingleInstance first(name);
    EXPECT_FALSE(first.activateRunningInstance(200)); // nobody runs yet
    ASSERT_TRUE(first.listen());
    QSignalSpy spy(&first, &SingleInstance::activationRequested);
    SingleInstance second(name);
    EXPECT_TRUE(second.activateRunningInstance(1000));
    QTRY_COMPARE(spy.count(), 1);
}
