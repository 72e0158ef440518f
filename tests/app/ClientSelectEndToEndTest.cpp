// Client selection in the composed application, against the local fake Google server: the client
// menu opens the setup sheet, the run uploads the copies while the floating bar and the sheet's
// ring show it, the sheet comes back on the finished session, and the client's selection file
// comes back into the marks through "Drive에서 가져오기" (a hostile one changes nothing else).
#include "ComposedApp.h"
#include "app/ProgressStackOverlay.h"
#include "app/SheetRegistry.h"
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSelectSetupView.h"
#include "drive/DriveHttp.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "fileops/FloatingProgressBar.h"
#include "platform/AppPaths.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/FakeDriveServer.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

ClientSelectSetupView* visibleSheet(ComposedApp& app) {
    for (auto* s : app.window.findChildren<ClientSelectSetupView*>())
        if (s->isVisible()) return s;
    return nullptr;
}

ClientSelectSetupView* openSheet(ComposedApp& app) {
    ClientSelectSetupView* sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = visibleSheet(app)) != nullptr; }, 5000));
    return sheet;
}

// The client menu's "사진 업로드 + 링크 생성" and the sheet it opens.
ClientSelectSetupView* openFromClientMenu(ComposedApp& app) {
    QAction* entry = nullptr;
    for (QAction* a : app.window.findChildren<QAction*>())
        if (a->text() == QStringLiteral("사진 업로드 + 링크 생성")) entry = a;
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    entry->trigger();
    return openSheet(app);
}

class ClientSelectRoad : public ::testing::Test {
protected:
    void SetUp() override {
        server.useForDrive();
        UserDefaults& d = UserDefaults::standard();
        d.setString(QStringLiteral("clientSelectViewerURL"), QStringLiteral("https://viewer.example"));
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
        KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
        ClientSelectService::Hooks hooks = ClientSelectService::standardHooks();
        hooks.openURL = [this](const QUrl& url) { opened << url; };
        ClientSelectService::shared().setHooksForTesting(hooks);

        // 12 JPEGs (one of them 900 pixels wide) and 2 RAW files with a large embedded preview.
        for (int i = 1; i <= 12; ++i) {
            Fixtures::JpegSpec spec;
            spec.size = i == 5 ? QSize(900, 600) : QSize(1800, 1200);
            spec.seed = quint32(i);
            EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
        }
        for (int i = 13; i <= 14; ++i) {
            Fixtures::RawSpec raw;
            raw.previewSize = QSize(1600, 1200);
            EXPECT_TRUE(Fixtures::writeRaw(dir.filePath(QStringLiteral("IMG_%1.DNG").arg(1000 + i)), raw));
        }
    }

    QTemporaryDir dir;
    FakeDriveServer server;
    QList<QUrl> opened;
};

TEST_F(ClientSelectRoad, UploadFromTheClientMenuThenFetchTheClientsChoices) {
    ComposedApp app(dir.path(), 14, QSize(1440, 900));
    ClientSelectService& service = ClientSelectService::shared();

    // The client menu's entry opens the sheet on its form.
    ClientSelectSetupView* sheet = openFromClientMenu(app);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->face(), ClientSelectSetupView::Face::form);
    EXPECT_EQ(sheet->photoCount(), 14);
    EXPECT_TRUE(sheet->findChild<QLineEdit*>(QStringLiteral("sessionName"))->text().startsWith(QFileInfo(dir.path()).fileName() + QLatin1Char('_')));
    auto* start = sheet->findChild<QPushButton*>(QStringLiteral("startUploadButton"));
    ASSERT_TRUE(start && start->isEnabled());
    sheet->findChild<QLineEdit*>(QStringLiteral("filePrefix"))->setText(QStringLiteral("Jeju"));
    sheet->findChild<QLineEdit*>(QStringLiteral("clientName"))->setText(QStringLiteral("김민수"));
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("limitInput")), QStringLiteral("15"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("limitText"))->text(), QStringLiteral("15장"));
    sheet->findChild<QCheckBox*>(QStringLiteral("uploadOriginal"))->click();
    sheet->findChild<QPushButton*>(QStringLiteral("resolution2500"))->click();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("summaryText"))->text(), QStringLiteral("셀렉용 1200px + 원본 2500px ZIP"));
    ShellTest::shoot(sheet, QStringLiteral("client-select-setup"));

    // Slow uploads, so the bar and the ring can be seen.
    server.addFault({"POST", "uploadType=multipart", 0, {}, {}, 14, -1, 250});
    start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isUploading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleSheet(app); }, 5000));
    ProgressStackOverlay* overlay = app.window.progressStack();
    ASSERT_NE(overlay, nullptr);
    ClientUploadProgressBar* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = app.window.findChild<ClientUploadProgressBar*>()) && bar->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.uploadDone() >= 2; }, 10000));
    ShellTest::shoot(&app.window, QStringLiteral("client-select-progress-bar"));

    // The bar's expand button brings the sheet back on the ring; the bar stays while the upload runs.
    QToolButton* expand = nullptr;
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("상세 보기")) expand = b;
    ASSERT_NE(expand, nullptr);
    expand->click();
    sheet = openSheet(app);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->face(), ClientSelectSetupView::Face::progress);
    EXPECT_TRUE(sheet->ring()->isVisible());
    EXPECT_EQ(sheet->ring()->countText(), QStringLiteral("%1/14").arg(service.uploadDone()));
    ShellTest::shoot(sheet, QStringLiteral("client-select-progress-ring"));
    // Another upload lands while the sheet is open: the bar is there exactly while the upload runs.
    const int uploaded = service.uploadDone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.uploadDone() > uploaded || service.isComplete(); }, 30000));
    EXPECT_EQ(overlay->shownKinds().contains(ProgressStack::Kind::clientUpload), service.isUploading());

    // Finished: the sheet shows the session's links.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isComplete(); }, 30000));
    sheet = openSheet(app);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->face() == ClientSelectSetupView::Face::complete; }, 5000));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("doneTitle"))->text(), QStringLiteral("14장 업로드 완료"));
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("openViewerButton"))->isVisible());
    ShellTest::shoot(sheet, QStringLiteral("client-select-complete"));
    // The link, percent-encoded names and all, opens in the browser.
    sheet->findChild<QPushButton*>(QStringLiteral("openViewerButton"))->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), *service.viewerLink());

    for (int i = 1; i <= 14; ++i) EXPECT_TRUE(server.fileNamed(QStringLiteral("Jeju_%1.jpg").arg(i, 4, 10, QLatin1Char('0')))) << i;
    const QJsonObject manifest = QJsonDocument::fromJson(server.fileNamed(QStringLiteral("manifest.json"))->data).object();
    const QJsonArray photos = manifest.value(QStringLiteral("photos")).toArray();
    EXPECT_EQ(photos.size(), 14);
    for (const QJsonValue& v : photos) {
        // 1200 pixels on the long side, from the JPEG or the RAW's embedded preview; 900 stays 900.
        const QString original = v[QStringLiteral("originalFilename")].toString();
        const auto f = server.files().value(v[QStringLiteral("driveFileId")].toString());
        const QSize size = QImage::fromData(f.data).size();
        EXPECT_EQ(std::max(size.width(), size.height()), original == QStringLiteral("IMG_1005.JPG") ? 900 : 1200)
            << original.toStdString();
    }
    EXPECT_EQ(manifest.value(QStringLiteral("selectionLimit")).toInt(), 15);
    for (const auto& r : server.requests()) {
        if (r.path().endsWith(QStringLiteral("/permissions"))) {
            EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("role")).toString(), QStringLiteral("reader"));
        }
    }
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.string(QStringLiteral("cs_lastFolderID")), service.driveFolderID());
    EXPECT_EQ(d.string(QStringLiteral("cs_lastClientName")), QStringLiteral("김민수"));
    EXPECT_EQ(ClientSessionHistory::load(d).value(0).viewerURL, *service.viewerLink());
    EXPECT_NE(manifest.value(QStringLiteral("originalZipFileId")).toString(), QString());
    sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.showSetup(); }, 5000));

    // The client's choices come back from the session folder.
    const QString folder = *service.driveFolderID();
    server.addFile(QStringLiteral("Jeju_셀렉.korvanel"), {folder},
                   R"({"photos":[{"originalFilename":"IMG_1002.JPG","selected":true,"rating":9},)"
                   R"({"originalFilename":"../../IMG_1003.JPG","selected":true,"rating":2}]})");
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->clientMenu(), QStringLiteral("Drive에서 가져오기")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().showKorvanelImportSheet(); }, 15000));
    for (const PhotoItem& p : app.store().photos()) {
        if (p.jpgURL.endsWith(QStringLiteral("IMG_1002.JPG"))) {
            EXPECT_TRUE(p.clientSelected);
            EXPECT_EQ(p.clientRating, 5);  // clamped
        } else {
            EXPECT_FALSE(p.clientSelected) << p.jpgURL.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("../IMG_1003.JPG"))));
    EXPECT_TRUE(QDir(AppPaths::privateTempDir()).entryList({QStringLiteral("drive-*")}, QDir::Files).isEmpty());

    // The next sheet starts without the originals; the limit comes back.
    ASSERT_NE(app.window.sheets().currentDialog(), nullptr);
    QTest::keyClick(app.window.sheets().currentDialog(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().showKorvanelImportSheet(); }, 5000));
    sheet = openFromClientMenu(app);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->findChild<QCheckBox*>(QStringLiteral("uploadOriginal"))->isChecked());
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("resolution2000"))->isChecked());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("summaryText"))->text(), QStringLiteral("셀렉용 1200px"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("limitText"))->text(), QStringLiteral("15장"));
    sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.showSetup(); }, 5000));
}

// Drive refuses every sharing request: the run says so and stops, uploads nothing, offers no
// link or QR code, takes its folder away and records no session.
TEST_F(ClientSelectRoad, RefusedSharingIsSaidAndOffersNoLink) {
    ComposedApp app(dir.path(), 14, QSize(1440, 900));
    ClientSelectService& service = ClientSelectService::shared();
    service.resetForNewSession();
    const int sessionsBefore = int(ClientSessionHistory::load(UserDefaults::standard()).size());
    server.addFault({"POST", "/permissions", 403,
                     R"({"error":{"code":403,"message":"The user does not have sufficient permissions for this file."}})", {}, 100, -1, 0});

    ClientSelectSetupView* sheet = openFromClientMenu(app);
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QLineEdit*>(QStringLiteral("clientName"))->setText(QStringLiteral("김민수"));
    sheet->findChild<QPushButton*>(QStringLiteral("startUploadButton"))->click();

    // The sheet comes back with the reason.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = visibleSheet(app);
        return sheet && (alert = sheet->findChild<QMessageBox*>(QStringLiteral("uploadErrorAlert"))) != nullptr;
    }, 15000));
    EXPECT_EQ(alert->text(), QStringLiteral("공유 설정 실패 — 클라이언트가 사진을 볼 수 없어 업로드하지 않았습니다.\n공유 권한 설정 실패 (403)"));
    ShellTest::shoot(sheet, QStringLiteral("client-select-sharing-refused"));
    EXPECT_EQ(sheet->face(), ClientSelectSetupView::Face::form);
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("openViewerButton"))->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isRunning(); }, 15000));
    EXPECT_FALSE(service.isComplete());
    EXPECT_FALSE(service.viewerLink().has_value());
    EXPECT_FALSE(service.shareLink().has_value());
    EXPECT_TRUE(service.qrCodeImage().isNull());
    EXPECT_EQ(service.uploadSucceeded(), 0);
    EXPECT_EQ(int(ClientSessionHistory::load(UserDefaults::standard()).size()), sessionsBefore);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("uploadType=multipart")).isEmpty());
    const auto folder = server.fileNamed(sheet->findChild<QLineEdit*>(QStringLiteral("sessionName"))->text());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->trashed);
    EXPECT_FALSE(service.driveFolderID().has_value());
    alert->findChildren<QPushButton*>().first()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.errorMessage().has_value(); }, 5000));
    sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.showSetup(); }, 5000));
}

}  // namespace
