// Drive in the composed application: G-Select from the first G (sign-in in the browser) to the
// session's end, the import of a client's selection from Drive, and the log upload, all against
// the local fake Google server.
#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "browser/FilmstripView.h"
#include "browser/NativeTableListView.h"
#include "drive/DriveHttp.h"
#include "drive/GSelectButton.h"
#include "drive/GSelectQRView.h"
#include "drive/GSelectService.h"
#include "drive/GSelectSetupSheet.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "drive/SignInAddressDialog.h"
#include "selection/KorvanelImportResultSheet.h"
#include "app/SheetRegistry.h"
#include "model/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/FakeDriveServer.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <future>

namespace {

class DriveRoad : public ::testing::Test {
protected:
    void SetUp() override {
        server.useForDrive();
        UserDefaults::standard().setString(QStringLiteral("clientSelectViewerURL"), QStringLiteral("https://viewer.example"));
        GoogleDriveService::setBrowserOpenerForTesting([this](const QUrl& url) {
            const QUrlQuery q(url);
            const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            const QByteArray request = "GET /oauth/callback?code=c1&state=" +
                                       QUrl::toPercentEncoding(q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)) +
                                       " HTTP/1.1\r\n\r\n";
            browser = std::async(std::launch::async, [port = quint16(redirect.port()), request] {
                QTcpSocket s;
                s.connectToHost(QStringLiteral("127.0.0.1"), port);
                s.waitForConnected(3000);
                s.write(request);
                s.waitForBytesWritten(3000);
                while (s.waitForReadyRead(3000)) s.readAll();
            });
            return true;
        });
    }
    void TearDown() override {
        GoogleDriveService::setBrowserOpenerForTesting(nullptr);
        if (browser.valid()) browser.wait();
    }
    QString shoot(int count) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(300, 200);
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
        return dir.path();
    }

    QTemporaryDir dir;
    FakeDriveServer server;
    std::future<void> browser;
};

TEST_F(DriveRoad, GSelectFromSignInToTheSummary) {
    ComposedApp app(shoot(3), 3, QSize(1440, 900));
    GSelectService& gselect = GSelectService::shared();
    auto* button = app.window.findChild<GSelectButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->idleButton()->isVisible());

    // First G: no token, so the browser sign-in runs; nothing else opens.
    app.press(Qt::Key_G);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.isLoggedIn(); }, 10000));
    EXPECT_FALSE(app.window.findChild<GSelectSetupSheet*>());
    EXPECT_FALSE(app.store().photos()[0].isGSelected);

    // Second G: the setup sheet.
    app.press(Qt::Key_G);
    GSelectSetupSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.findChild<GSelectSetupSheet*>()) && sheet->isVisible(); }, 5000));
    auto* folderName = sheet->findChild<QLineEdit*>(QStringLiteral("folderName"));
    EXPECT_TRUE(folderName->text().startsWith(QStringLiteral("Korvanel_")));
    ShellTest::shoot(sheet, QStringLiteral("gselect-setup"));
    folderName->setText(QStringLiteral("행사 셀렉"));
    sheet->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.isActive() && gselect.shareLink().has_value(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.window.findChild<GSelectSetupSheet*>() || !app.window.findChild<GSelectSetupSheet*>()->isVisible(); }, 5000));

    // G on two photos: uploaded, counted, marked in the grid.
    for (int i : {0, 1}) {
        app.clickThumbnail(i);
        app.press(Qt::Key_G);
        EXPECT_TRUE(app.shown(i).isGSelected);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.uploadedCount() == 2 && gselect.pendingUploads() == 0; }, 10000));
    EXPECT_FALSE(app.shown(2).isGSelected);
    EXPECT_TRUE(button->sessionButton()->isVisible());
    EXPECT_TRUE(button->counterText().startsWith(QStringLiteral("2/2")));
    EXPECT_TRUE(button->qrButton()->isVisible());
    for (int i : {0, 1}) EXPECT_TRUE(server.fileNamed(QFileInfo(app.shown(i).jpgURL).fileName())) << i;
    EXPECT_FALSE(server.fileNamed(QFileInfo(app.shown(2).jpgURL).fileName()));
    ShellTest::shoot(&app.window, QStringLiteral("gselect-active"));

    button->qrButton()->click();
    auto* qrView = button->findChild<GSelectQRView*>();
    ASSERT_NE(qrView, nullptr);
    EXPECT_TRUE(qrView->isVisible());
    EXPECT_EQ(qrView->displayedLink(), *gselect.viewerLink());
    EXPECT_FALSE(qrView->qrImage().isNull());
    // The link is cut in its middle to the room its row has: its start and its end both show.
    auto* linkText = qrView->findChild<QLabel*>(QStringLiteral("linkText"));
    ASSERT_NE(linkText, nullptr);
    EXPECT_LE(linkText->fontMetrics().horizontalAdvance(linkText->text()), linkText->contentsRect().width());
    EXPECT_TRUE(linkText->text().contains(QStringLiteral("…"))) << linkText->text().toStdString();
    EXPECT_TRUE(linkText->text().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(linkText->text().endsWith(gselect.viewerLink()->right(6))) << linkText->text().toStdString();
    EXPECT_FALSE(qrView->findChild<QLabel*>(QStringLiteral("titleSymbol"))->pixmap().isNull());
    ShellTest::shoot(qrView, QStringLiteral("gselect-qr"));
    qrView->close();

    // The list and the filmstrip take G through the same session: it uploads, and a second G there
    // takes the mark and its upload back.
    const QUuid third = app.shown(2).id;
    app.store().viewMode = ViewMode::list;
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 5000));
    app.store().selectPhoto(third, false, false);
    QTest::keyClick(list, Qt::Key_G);
    EXPECT_TRUE(app.shown(2).isGSelected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.uploadedCount() == 3 && gselect.pendingUploads() == 0; }, 10000));
    EXPECT_TRUE(server.fileNamed(QFileInfo(app.shown(2).jpgURL).fileName()));
    app.store().viewMode = ViewMode::grid;
    app.store().setLayoutMode(LayoutMode::filmstrip);
    FilmstripView* strip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (strip = app.window.findChild<FilmstripView*>()) && strip->isVisible(); }, 5000));
    app.store().selectPhoto(third, false, false);
    QTest::keyClick(strip, Qt::Key_G);
    EXPECT_FALSE(app.shown(2).isGSelected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.uploadedCount() == 2 && gselect.pendingUploads() == 0; }, 10000));
    app.store().setLayoutMode(LayoutMode::gridPreview);

    // End: the summary, the link on the clipboard, the idle button back.
    QStringList alerts;
    ShellTest::clickInNextAlert(QStringLiteral("확인"), &alerts);
    button->sessionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gselect.isActive() && !alerts.isEmpty(); }, 5000));
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("G셀렉 완료|📂 행사 셀렉\n📷 2/2장 업로드 완료\n")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *gselect.shareLink());
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->idleButton()->isVisible(); }, 5000));
}

// Disconnecting inside the setup sheet brings the permissions box back, and the sheet grows to hold
// it: every line whole, nothing drawn over another, the policy links reachable. The sign-in state
// is a symbol, not a text glyph.
TEST_F(DriveRoad, DisconnectingInTheSetupSheetShowsThePermissionsWhole) {
    ComposedApp app(shoot(1), 1, QSize(1440, 900));
    GSelectService& gselect = GSelectService::shared();
    app.press(Qt::Key_G);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.isLoggedIn(); }, 10000));
    app.press(Qt::Key_G);
    GSelectSetupSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.findChild<GSelectSetupSheet*>()) && sheet->isVisible(); }, 5000));
    auto* mark = sheet->findChild<QLabel*>(QStringLiteral("loginMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->text().isEmpty());
    const qint64 signedInMark = mark->pixmap().cacheKey();
    EXPECT_FALSE(mark->pixmap().isNull());

    QStringList alerts;
    ShellTest::clickInNextAlert(QStringLiteral("연동 해제"), &alerts);
    ShellTest::buttonWithText(sheet, QStringLiteral("로그아웃"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gselect.isLoggedIn(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::buttonWithText(sheet, QStringLiteral("Google 로그인")) &&
                                             ShellTest::buttonWithText(sheet, QStringLiteral("Google 로그인"))->isVisible(); }, 5000));
    QApplication::processEvents();
    ShellTest::shoot(sheet, QStringLiteral("gselect-setup-signed-out"));
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_GE(sheet->height(), 560);
    EXPECT_FALSE(mark->pixmap().isNull());
    EXPECT_NE(mark->pixmap().cacheKey(), signedInMark);

    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(sheet)) continue;
        const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << label->text().toStdString();
    }
    QList<QWidget*> parents = sheet->findChildren<QWidget*>();
    parents << sheet;
    for (QWidget* parent : parents) {
        QList<QWidget*> shown;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisibleTo(sheet)) shown << w;
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->metaObject()->className() << " " << shown[j]->metaObject()->className();
    }
    QAbstractButton* privacy = ShellTest::buttonWithText(sheet, QStringLiteral("개인정보 처리방침"));
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(privacy->isVisible());
    EXPECT_TRUE(sheet->rect().contains(QRect(privacy->mapTo(sheet, QPoint(0, 0)), privacy->size())));
    sheet->reject();
}

// No browser can be opened: the window says so and offers the address, which copies to the
// clipboard; opened by hand, it signs in and the notice goes by itself. Its cancel ends the sign-in.
TEST_F(DriveRoad, ASignInWithoutABrowserOffersItsAddress) {
    ComposedApp app(shoot(2), 2, QSize(1440, 900));
    GSelectService& gselect = GSelectService::shared();
    if (gselect.isActive()) gselect.endSession();
    gselect.logout();
    GoogleDriveService::setBrowserOpenerForTesting([](const QUrl&) { return false; });
    const auto notice = [&]() -> SignInAddressDialog* {
        for (auto* d : app.window.findChildren<SignInAddressDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    };

    // Cancelled from the notice: no sign-in, the notice gone.
    app.press(Qt::Key_G);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice() != nullptr; }, 5000));
    QTest::mouseClick(notice()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice() == nullptr; }, 5000));
    EXPECT_FALSE(gselect.isLoggedIn());

    // Copied and opened by hand.
    app.press(Qt::Key_G);
    SignInAddressDialog* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = notice()) != nullptr; }, 5000));
    ShellTest::shoot(shown, QStringLiteral("sign-in-address"));
    const QUrl address(shown->addressField()->text());
    EXPECT_EQ(address.port(), server.port());
    EXPECT_TRUE(QUrlQuery(address).hasQueryItem(QStringLiteral("code_challenge")));
    QTest::mouseClick(shown->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address.toString(QUrl::FullyEncoded));
    const QUrlQuery q(address);
    const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const QByteArray request = "GET /oauth/callback?code=c1&state=" +
                               QUrl::toPercentEncoding(q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)) + " HTTP/1.1\r\n\r\n";
    browser = std::async(std::launch::async, [port = quint16(redirect.port()), request] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        s.waitForConnected(3000);
        s.write(request);
        s.waitForBytesWritten(3000);
        while (s.waitForReadyRead(3000)) s.readAll();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.isLoggedIn(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice() == nullptr; }, 5000));
}

// Drive stores a G-selected photo but its answer is lost: the retry finds that copy instead of
// making a second, so a second G takes the pick back out of the client's folder completely.
TEST_F(DriveRoad, LostAnswerMakesNoSecondCopyAndASecondGTakesThePickBack) {
    ComposedApp app(shoot(2), 2, QSize(1440, 900));
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    GSelectService& gselect = GSelectService::shared();
    if (gselect.isActive()) gselect.endSession();
    app.press(Qt::Key_G);
    GSelectSetupSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.findChild<GSelectSetupSheet*>()) && sheet->isVisible(); }, 5000));
    sheet->findChild<QLineEdit*>(QStringLiteral("folderName"))->setText(QStringLiteral("잃어버린 답"));
    sheet->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.isActive() && gselect.shareLink().has_value(); }, 10000));

    FakeDriveServer::Fault lost{"POST", "uploadType=multipart", 0, {}, {}, 1, -1, 0};
    lost.dropReply = true;
    server.addFault(lost);
    const QString name = QFileInfo(app.shown(0).jpgURL).fileName();
    const auto copies = [&] {
        int n = 0;
        for (const auto& f : server.filesIn(*gselect.driveFolderID())) n += f.name == name && !f.trashed;
        return n;
    };
    app.clickThumbnail(0);
    app.press(Qt::Key_G);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gselect.uploadedCount() == 1 && gselect.pendingUploads() == 0; }, 15000));
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(gselect.uploadedFileIDs(app.shown(0).id).size(), 1);

    // The second G: the pick goes, and nothing of it is left in the folder.
    app.press(Qt::Key_G);
    EXPECT_FALSE(app.shown(0).isGSelected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies() == 0; }, 15000));
    EXPECT_EQ(gselect.uploadedCount(), 0);
    ShellTest::clickInNextAlert(QStringLiteral("확인"));
    gselect.endSession();
}

TEST_F(DriveRoad, ImportFromDriveAppliesTheClientsFileWithoutBlocking) {
    ComposedApp app(shoot(2), 2);
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));

    // Signed out: only the toast.
    KeychainService::remove(QString::fromLatin1(KeychainService::accessTokenItem));
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("Google Drive 로그인이 필요합니다"));

    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    const QString folder = server.addFile(QStringLiteral("client A"), {}, {}, QStringLiteral("application/vnd.google-apps.folder"));
    const QByteArray exchange = R"({"photos":[{"filename":"IMG_1002.JPG","rating":4,"selected":true}]})";
    server.addFile(QStringLiteral("client_셀렉.korvanel"), {folder}, exchange);

    QStringList alerts;
    ShellTest::clickInNextAlert(QStringLiteral("가져오기"), &alerts, [](QMessageBox* box) {
        EXPECT_EQ(box->findChild<QComboBox*>()->currentText(), QStringLiteral("client A"));
    });
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().showKorvanelImportSheet(); }, 15000));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("셀렉 결과를 가져올 폴더 선택|")));
    bool applied = false;
    for (const PhotoItem& p : app.store().photos())
        if (p.jpgURL.endsWith(QStringLiteral("IMG_1002.JPG"))) applied = p.clientSelected && p.clientRating == 4;
    EXPECT_TRUE(applied);
    // Nothing is left under the Drive file's name or elsewhere in the private temporary folder.
    EXPECT_TRUE(QDir(AppPaths::privateTempDir()).entryList({QStringLiteral("drive-*")}, QDir::Files).isEmpty());

    // A Drive error other than an expired token says what Drive answered.
    server.addFault({"GET", "alt=media", 500, "{}", {}, 5, -1, 0});
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    ShellTest::clickInNextAlert(QStringLiteral("가져오기"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == QStringLiteral("Drive 오류: 500"); }, 15000));

    // No answer at all (no network, nothing listening): the reason in Korean, not the toolkit's English.
    UserDefaults::standard().setString(QStringLiteral("googleDriveAPIURL"), QStringLiteral("http://127.0.0.1:1"));
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == QStringLiteral("Drive 오류: 서버에 연결할 수 없습니다"); }, 30000))
        << app.store().toastMessage().toStdString();
}

// A client's comment of 200,000 characters comes back from Drive: the import result sheet opens
// with the start of it and how long it is, within the sheet's width.
TEST_F(DriveRoad, AHugeClientCommentKeepsTheImportSheetWhole) {
    ComposedApp app(shoot(2), 2);
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    const QString folder = server.addFile(QStringLiteral("client B"), {}, {}, QStringLiteral("application/vnd.google-apps.folder"));
    const QString comment(200000, QChar(0xC88B));  // one Korean syllable, no space anywhere
    const QByteArray exchange = R"({"photos":[{"filename":"IMG_1001.JPG","selected":true,"comment":")" + comment.toUtf8() + R"("}]})";
    server.addFile(QStringLiteral("client_셀렉.korvanel"), {folder}, exchange);
    ShellTest::clickInNextAlert(QStringLiteral("가져오기"));
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().showKorvanelImportSheet(); }, 30000));
    KorvanelImportResultSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (sheet = qobject_cast<KorvanelImportResultSheet*>(app.window.sheets().currentDialog())) && sheet->isVisible();
    }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const auto shown = sheet->findChildren<QLabel*>(QStringLiteral("comment"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0]->text().endsWith(QStringLiteral(" … (200000자 중 2000자 표시)")));
    // Laid out within the sheet: the comment below the title, no wider than the sheet.
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("resultScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->y(), sheet->findChild<QLabel*>(QStringLiteral("title"))->geometry().bottom());
    EXPECT_LE(scroll->widget()->width(), sheet->width());
    EXPECT_LE(shown[0]->width(), sheet->width());
    ShellTest::shoot(sheet, QStringLiteral("import-sheet-huge-comment"));
    // The photo keeps the whole comment.
    for (const PhotoItem& p : app.store().photos())
        if (p.jpgURL.endsWith(QStringLiteral("IMG_1001.JPG"))) EXPECT_EQ(p.clientComments, QStringList{comment});
    sheet->reject();
}

TEST_F(DriveRoad, LogGoesToTheLogsFolder) {
    ComposedApp app(QString(), 0);  // installs the uploader
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    AppLogger::log(LogCategory::info, QStringLiteral("hello drive"));
    std::promise<std::pair<bool, QString>> done;
    auto answer = done.get_future();
    AppLogger::sendLogToGoogleDrive([&done](bool ok, QString message) { done.set_value({ok, message}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 15000));
    const auto [ok, message] = answer.get();
    EXPECT_TRUE(ok) << message.toStdString();
    const auto logs = server.fileNamed(QStringLiteral("Korvanel_Logs"));
    ASSERT_TRUE(logs);
    bool uploaded = false;
    for (const auto& f : server.files())
        uploaded = uploaded || (f.parents.contains(logs->id) && f.data.contains("hello drive"));
    EXPECT_TRUE(uploaded);
}

}  // namespace
