#pragma once

// The tour of every sheet of the window's sheet registry, each opened in the composed application
// the way a person opens it: a menu item, a toolbar button, a key, a right click, or the outside
// event the sheet answers (a memory card, a finished run). A registry entry without such a way
// fails. The outside world (Google, the vision service, the update feed) is a fake on 127.0.0.1.
#include "../ai/FakeVisionServer.h"
#include "ComposedApp.h"
#include "ai/AIKeys.h"
#include "ai/CustomPromptView.h"
#include "app/BrowsingView.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"
#include "app/DualViewerView.h"
#include "app/FullscreenView.h"
#include "browser/FilmstripView.h"
#include "card-backup/MemoryCardBackupPromptView.h"
#include "card-backup/MemoryCardBackupService.h"
#include "client-selection/ClientSelectService.h"
#include "drive/DriveHttp.h"
#include "drive/GSelectButton.h"
#include "drive/GSelectQRView.h"
#include "drive/GSelectService.h"
#include "drive/GSelectSetupSheet.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "input/OpenWithChooserDialog.h"
#include "input/QuickLookPanel.h"
#include "matching/FileSyncPopupView.h"
#include "matching/StartupView.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "settings/SettingsView.h"
#include "settings/UpdateService.h"
#include "support/FakeDriveServer.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace SheetTour {

inline bool waitFor(const std::function<bool()>& condition, int ms = 30000) { return QTest::qWaitFor(condition, ms); }

// The releases feed of the update check: one fixed answer.
class FakeFeed : public QTcpServer {
public:
    QByteArray body;
    FakeFeed() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = nextPendingConnection();
            auto request = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
                *request += s->readAll();
                if (!request->contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/repos/o/r/releases/latest").arg(serverPort()); }
    void release(const QString& tag) {
        body = QStringLiteral(R"({"tag_name":"%1","html_url":"https://127.0.0.1/r","body":"notes","assets":[]})").arg(tag).toUtf8();
    }
};

// Runs `act` on the next popup menu or modal box that opens (menus that run their own loop).
inline void onNextPopup(std::function<bool(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w) w = QApplication::activeModalWidget();
        if (!w || !act(w)) return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start(20);
}

inline QAction* actionIn(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions) {
        if (a->text() == text || (text.endsWith(QLatin1Char('*')) && a->text().startsWith(text.chopped(1)))) return a;
        if (a->menu())
            if (QAction* inner = actionIn(a->menu()->actions(), text)) return inner;
    }
    return nullptr;
}

// The menu bar's item of that text, clicked in its menu as it opens (shown and enabled then).
inline void menuBarItem(ComposedApp& app, const QString& text) {
    for (QAction* m : app.window.menuBar()->actions())
        if (m->menu() && actionIn(m->menu()->actions(), text)) {
            ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, m->text(), text)) << text.toStdString();
            return;
        }
    FAIL() << "no menu holds " << text.toStdString();
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        drive.useForDrive();
        AIKeys::forgetCachedKeysForTesting();
        d().setString(QStringLiteral("clientSelectViewerURL"), QStringLiteral("https://viewer.example"));
        // Signed in to Drive and to the vision service already; no real browser ever opens.
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
        KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
        GoogleDriveService::setBrowserOpenerForTesting([](const QUrl&) { return true; });
        Keychain::shared().write(QString::fromLatin1(AIKeys::keychainService), QString::fromLatin1(AIKeys::claudeAccount),
                                 QStringLiteral("sk-test"));
        d().setString(QStringLiteral("aiClaudeEndpoint"), vision.url(QStringLiteral("/v1/messages")));
        d().setBool(QStringLiteral("autoBackupEnabled"), true);
        d().setBool(QStringLiteral("skipDeleteConfirm"), false);
        clientHooks = ClientSelectService::shared().hooks();
        ClientSelectService::Hooks quiet = clientHooks;
        quiet.openURL = [](const QUrl&) {};
        ClientSelectService::shared().setHooksForTesting(quiet);
    }
    void TearDown() override {
        MemoryCardBackupService::shared().stopMonitoring();
        // Nothing of this tour's cards is offered to the next.
        MemoryCardBackupService::shared().finishBackup();
        ClientSelectService::shared().setHooksForTesting(clientHooks);
        GoogleDriveService::setBrowserOpenerForTesting(nullptr);
        for (const char* key : {"googleOAuthClientID", "clientSelectViewerURL", "aiClaudeEndpoint", "autoBackupEnabled",
                                "skipDeleteConfirm", UpdateService::feedKey, "googleOAuthAuthURL", "googleOAuthTokenURL",
                                "googleDriveAPIURL", "googleDriveWebURL"})
            d().removeObject(QString::fromLatin1(key));
    }
    static UserDefaults& d() { return UserDefaults::standard(); }
    // A folder of `photos` small JPEGs.
    QString shoot(int photos) {
        const QString folder = dir.filePath(QStringLiteral("Shoot"));
        Fixtures::FolderSpec spec;
        spec.jpgOnly = photos;
        spec.jpeg.size = QSize(320, 240);
        Fixtures::makeFolder(folder, spec);
        return folder;
    }
    // The four-photo shoot of the tour, with the memory cards its backup sheets answer.
    QString prepareTour();
    // Opens every sheet of the registry through its entry, one after another, and closes it as a
    // person does; `inspect` looks at each while it is on screen. Fails for a sheet without a way in.
    void tourEverySheet(ComposedApp& app, const std::function<void(const QString& key, QDialog* sheet)>& inspect = {});

    QTemporaryDir dir;
    FakeDriveServer drive;
    FakeVisionServer vision{[](const FakeRequest&) {
        return FakeResponse{200, claudeAnswer(classificationJSON(QStringLiteral("인물")))};
    }};
    FakeFeed feed;
    ClientSelectService::Hooks clientHooks;
};

struct Entry {
    QString key;
    QString how;  // the way in, as the person sees it
    std::function<void()> open;
};

}  // namespace SheetTour

inline QString SheetTour::Fixture::prepareTour() {
    const QString folder = shoot(4);
    // A file where the AI run would make its "인물" folder: the run classifies, moves nothing.
    EXPECT_TRUE(Fixtures::writeText(folder + QStringLiteral("/인물"), "not a folder"));
    // A memory card with one photo, and where its backup goes.
    const QString card = dir.filePath(QStringLiteral("EOS_DIGITAL"));
    QDir().mkpath(card + QStringLiteral("/DCIM/100CANON"));
    EXPECT_TRUE(Fixtures::writeJpeg(card + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), {}));
    const QString secondCard = dir.filePath(QStringLiteral("NIKON_D850"));
    QDir().mkpath(secondCard + QStringLiteral("/DCIM/100NIKON"));
    EXPECT_TRUE(Fixtures::writeJpeg(secondCard + QStringLiteral("/DCIM/100NIKON/DSC_0001.JPG"), {}));
    const QString backupTo = dir.filePath(QStringLiteral("Backup"));
    QDir().mkpath(backupTo);

    return folder;
}

inline void SheetTour::Fixture::tourEverySheet(ComposedApp& app,
                                                const std::function<void(const QString& key, QDialog* sheet)>& inspect) {
    const QString card = dir.filePath(QStringLiteral("EOS_DIGITAL"));
    const QString secondCard = dir.filePath(QStringLiteral("NIKON_D850"));
    const QString backupTo = dir.filePath(QStringLiteral("Backup"));
    SheetRegistry& sheets = app.window.sheets();
    ToolbarRow1Bar* row1 = app.window.browsing()->row1();
    ToolbarRow2Bar* row2 = app.window.browsing()->row2();
    QString exportedSelection;
    app.window.actions().revealInFileManager = [&](const QString& path) { exportedSelection = path; };
    MemoryCardBackupService& backup = MemoryCardBackupService::shared();
    const auto chooseBefore = backup.hooks().chooseFolder;
    backup.hooks().chooseFolder = [backupTo](QWidget*) { return std::optional<QString>(backupTo); };

    const auto menuBarItem = [&](const QString& text) { SheetTour::menuBarItem(app, text); };
    // The toolbar button that opens `menu` clicked, then the item as the menu shows it.
    const auto menuItem = [&](QMenu* menu, const QString& text) {
        ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(menu, text)) << text.toStdString();
    };
    // A right click on the first photo of the grid, then the item.
    const auto gridMenuItem = [&](const QString& text) {
        ASSERT_TRUE(app.chooseFromPhotoMenu(0, text)) << text.toStdString();
    };
    const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        app.keys->setFocus();
        QTest::keyClick(app.keys, Qt::Key(key), mods);
    };
    // Answers the next modal box with the button of that text.
    const auto answer = [](const QString& button) {
        onNextPopup([button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return false;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    b->click();
                    return true;
                }
            return false;
        });
    };

    const QList<Entry> entries{
        {"showBatchRename", "사진 우클릭 → 이름 변경", [&] { gridMenuItem(QStringLiteral("이름 변경*")); }},
        {"showBurstPickerDialog", "셀렉 → 연사 베스트 자동 선별...", [&] { menuBarItem(QStringLiteral("연사 베스트 자동 선별...")); }},
        {"showPreferenceTrainingDialog", "셀렉 → 내 취향 학습...", [&] { menuBarItem(QStringLiteral("내 취향 학습...")); }},
        {"showMetadataEditor", "도구 막대 내보내기 → 메타데이터 편집",
         [&] { menuItem(row1->exportMenu(), QStringLiteral("메타데이터 편집")); }},
        {"showExportSheet", "도구 막대 내보내기 → 내보내기 (Ctrl+E)",
         [&] { menuItem(row1->exportMenu(), QStringLiteral("내보내기 (Ctrl+E)")); }},
        {"showContactSheet", "도구 막대 내보내기 → 컨택트시트 PDF",
         [&] { menuItem(row1->exportMenu(), QStringLiteral("컨택트시트 PDF")); }},
        {"showBatchProcess", "도구 막대 내보내기 → 배치 처리 (리사이즈+워터마크)",
         [&] { menuItem(row1->exportMenu(), QStringLiteral("배치 처리 (리사이즈+워터마크)")); }},
        {"showMatchingSheet", "도구 막대 매칭 버튼", [&] { row1->matchingButton()->click(); }},
        {"showShortcutHelp", "/ 키 (또는 더보기 → 단축키 안내)", [&] { press(Qt::Key_Slash); }},
        {"showAbout", "Korvanel → Korvanel 정보", [&] { menuBarItem(QStringLiteral("Korvanel 정보")); }},
        {"showSmartSelect", "셀렉 → 스마트 셀렉...", [&] { menuBarItem(QStringLiteral("스마트 셀렉...")); }},
        {"showSmartCull", "셀렉 → 스마트 컬링 (유사 그룹핑 → A컷 추천)...",
         [&] { menuBarItem(QStringLiteral("스마트 컬링 (유사 그룹핑 → A컷 추천)...")); }},
        {"showFaceCompare", "셀렉 → 표정 비교...", [&] { menuBarItem(QStringLiteral("표정 비교...")); }},
        {"showAnalysisOptions", "더보기 → 품질 분석...", [&] { menuItem(row2->moreMenu(), QStringLiteral("품질 분석...")); }},
        {"showCustomPrompt", "더보기 → AI 분류...", [&] { menuItem(row2->moreMenu(), QStringLiteral("AI 분류...")); }},
        {"showAIClassifyResult", "더보기 → AI 분류... → 분류 시작, 끝나면",
         [&] {
             menuItem(row2->moreMenu(), QStringLiteral("AI 분류..."));
             CustomPromptView* prompt = nullptr;
             ASSERT_TRUE(waitFor([&] { return (prompt = qobject_cast<CustomPromptView*>(sheets.currentDialog())); }));
             prompt->startButton()->click();
         }},
        {"showSlideshow", "더보기 → 슬라이드쇼", [&] { menuItem(row2->moreMenu(), QStringLiteral("슬라이드쇼")); }},
        {"showMap", "더보기 → GPS 지도", [&] { menuItem(row2->moreMenu(), QStringLiteral("GPS 지도")); }},
        {"showCompare", "Ctrl+A 후 도구 막대 비교 버튼",
         [&] {
             press(Qt::Key_A, Qt::ControlModifier);
             row2->compareButton()->click();
         }},
        {"showImportResult", "별점 후 셀렉 → 셀렉 내보내기..., 그 파일을 셀렉 → 셀렉 가져오기...",
         [&] {
             press(Qt::Key_3);  // a selection worth exporting
             const QString file = dir.filePath(QStringLiteral("selection.korvanel"));
             onNextPopup([file](QWidget* w) {
                 auto* panel = qobject_cast<QFileDialog*>(w);
                 if (!panel) return false;
                 ShellTest::chooseInPanel(panel, file);
                 return true;
             });
             menuBarItem(QStringLiteral("셀렉 내보내기..."));
             ASSERT_TRUE(waitFor([&] { return !exportedSelection.isEmpty(); }));
             app.window.chooseSelectionFile = [&] { return std::optional<QString>(exportedSelection); };
             menuBarItem(QStringLiteral("셀렉 가져오기..."));
         }},
        {"showKorvanelImportSheet", "도구 막대 클라이언트 → Drive에서 가져오기",
         [&] {
             const QString clientFolder = drive.addFile(QStringLiteral("client A"), {}, {},
                                                        QStringLiteral("application/vnd.google-apps.folder"));
             drive.addFile(QStringLiteral("client_셀렉.korvanel"), {clientFolder},
                           R"({"photos":[{"filename":"IMG_0002.JPG","rating":4,"selected":true}]})");
             answer(QStringLiteral("가져오기"));
             menuItem(row1->clientMenu(), QStringLiteral("Drive에서 가져오기"));
         }},
        {"showClientSelectSetup", "도구 막대 클라이언트 → 사진 업로드 + 링크 생성",
         [&] { menuItem(row1->clientMenu(), QStringLiteral("사진 업로드 + 링크 생성")); }},
        {"showSessionList", "도구 막대 클라이언트 → 내 세션 목록",
         [&] { menuItem(row1->clientMenu(), QStringLiteral("내 세션 목록")); }},
        {"showProxySetup", "도구 막대 클라이언트 → Apps Script 프록시 설정",
         [&] { menuItem(row1->clientMenu(), QStringLiteral("Apps Script 프록시 설정")); }},
        {"showGSelectSetup", "G 키 (로그인된 상태) 또는 도구 막대 G셀렉 버튼", [&] { press(Qt::Key_G); }},
        {"showUpToDateAlert", "Korvanel → 업데이트 확인... (최신일 때)",
         [&] {
             d().setString(QString::fromLatin1(UpdateService::feedKey), feed.url());
             feed.release(UpdateService::shared().currentVersion);
             menuBarItem(QStringLiteral("업데이트 확인..."));
         }},
        {"showUpdateSheet", "Korvanel → 업데이트 확인... (새 버전이 있을 때)",
         [&] {
             d().setString(QString::fromLatin1(UpdateService::feedKey), feed.url());
             feed.release(QStringLiteral("v999.0.0"));
             menuBarItem(QStringLiteral("업데이트 확인..."));
         }},
        {"showUpdateFailedAlert", "Korvanel → 업데이트 확인... (피드가 답하지 않을 때)",
         [&] {
             // A feed address where nothing listens.
             QTcpServer closed;
             ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
             const quint16 port = closed.serverPort();
             closed.close();
             d().setString(QString::fromLatin1(UpdateService::feedKey),
                           QStringLiteral("http://127.0.0.1:%1/repos/o/r/releases/latest").arg(port));
             menuBarItem(QStringLiteral("업데이트 확인..."));
         }},
        {"showDeleteConfirm", "필름스트립에서 사진 우클릭 → 목록에서 제거",
         [&] {
             row2->layoutButton()->click();
             FilmstripView* strip = nullptr;
             ASSERT_TRUE(waitFor([&] { return (strip = app.window.findChild<FilmstripView*>()) && strip->isVisible(); }));
             onNextPopup([](QWidget* w) {
                 auto* menu = qobject_cast<QMenu*>(w);
                 QAction* a = menu ? actionIn(menu->actions(), QStringLiteral("목록에서 제거")) : nullptr;
                 if (!a) return false;
                 menu->close();
                 a->trigger();
                 return true;
             });
             strip->flushUpdates();
             // The first slot that shows a photo (not the parent-folder row).
             std::optional<QPoint> at;
             for (int slot = 0; slot < strip->visibleSlots() && !at; ++slot) {
                 const QPoint c = strip->slotRect(slot).center();
                 const std::optional<int> index = strip->indexAt(c);
                 const QList<PhotoItem> shown = app.store().filteredPhotos();
                 if (index && *index < shown.size() && !shown[*index].isFolder && !shown[*index].isParentFolder) at = c;
             }
             ASSERT_TRUE(at.has_value());
             QContextMenuEvent click(QContextMenuEvent::Mouse, *at, strip->mapToGlobal(*at));
             QApplication::sendEvent(strip, &click);
             row2->layoutButton()->click();
         }},
        {"showDeleteOriginalConfirm", "사진 우클릭 → 휴지통으로 이동 (확인 건너뛰기가 꺼져 있을 때)",
         [&] { gridMenuItem(QStringLiteral("휴지통으로 이동")); }},
        {"showBackupPrompt", "메모리카드를 꽂으면 (자동 백업이 켜져 있을 때)",
         [&] { emit VolumeMonitor::shared().mounted(card); }},
        {"showBackupResult", "메모리카드 백업 → 폴더 선택, 복사가 끝나면",
         [&] {
             emit VolumeMonitor::shared().mounted(secondCard);
             MemoryCardBackupPromptView* prompt = nullptr;
             ASSERT_TRUE(waitFor([&] { return (prompt = qobject_cast<MemoryCardBackupPromptView*>(sheets.currentDialog())); }));
             ASSERT_TRUE(waitFor([&] { return prompt->chooseButton()->isEnabled(); }));
             prompt->chooseButton()->click();
         }},
    };

    QStringList opened;
    QObject::connect(&sheets, &SheetRegistry::opened, &app.window, [&](const QString& key) { opened << key; });
    QStringList covered;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.key.toStdString() + " — " + e.how.toStdString());
        covered << e.key;
        ASSERT_TRUE(sheets.containsForTesting(e.key)) << "not a sheet of the registry";
        ASSERT_TRUE(waitFor([&] { return sheets.currentDialog() == nullptr; })) << "still open: " << sheets.currentKey().toStdString();
        opened.clear();
        e.open();
        EXPECT_TRUE(waitFor([&] { return opened.contains(e.key); })) << "never opened; opened instead: "
                                                                   << opened.join(", ").toStdString();
        if (inspect && opened.contains(e.key))
            if (QPointer<QDialog> sheet = sheets.currentDialog(); sheet && QTest::qWaitForWindowExposed(sheet, 30000))
                inspect(e.key, sheet);
        // Closed as a person closes it; nothing else follows.
        if (QPointer<QDialog> sheet = sheets.currentDialog()) sheet->reject();
        waitFor([&] { return sheets.currentDialog() == nullptr; });
    }
    // No sheet of the registry is left without a way in, but the organize prompt, which nothing raises.
    for (const QString& key : sheets.keysForTesting())
        EXPECT_TRUE(covered.contains(key) || key == QStringLiteral("showOrganizePrompt")) << key.toStdString() << " has no user entry";

    backup.hooks().chooseFolder = chooseBefore;
    UpdateService::shared().showUpdateSheet = false;
}

