// The client-selection service against the local fake Drive server: the run (copies, manifest,
// permissions, links, history), its failures, cancel and the single-run guard, the archive, and
// the fetch of the client's selection file; plus the rules of names and links as tables.
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSelectSetupView.h"
#include "client-selection/OriginalArchive.h"

#include "drive/DriveTestSupport.h"
#include "platform/AppPaths.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <future>

#include <archive.h>
#include <archive_entry.h>

namespace {

using Mode = ClientSelectService::AccessMode;

TEST(ClientSelectRules, ViewerLinkEncodesEveryValueAsAComponent) {
    struct Case {
        QString base, folder, name, client;
        std::optional<QString> manifest;
        QString proxy;
        std::optional<QString> link;
    };
    const QList<Case> cases{
        {"https://viewer.example/", "F_1-a", "A & B 웨딩", "김=이", "M1", "https://proxy.example/?a=1",
         QStringLiteral("https://viewer.example/?session=F_1-a&name=A%20%26%20B%20%EC%9B%A8%EB%94%A9&client=%EA%B9%80%3D%EC%9D%B4"
                        "&manifest=M1&proxy=https%3A%2F%2Fproxy.example%2F%3Fa%3D1")},
        {"https://viewer.example", "F1", "s", "c", std::nullopt, "https://proxy.example",
         QStringLiteral("https://viewer.example/?session=F1&name=s&client=c")},
        {"https://viewer.example", "F1", "s", "c", "M1", "", QStringLiteral("https://viewer.example/?session=F1&name=s&client=c&manifest=M1")},
        {"https://viewer.example", "F1", "s", "c", "bad id&x=1", "https://p",
         QStringLiteral("https://viewer.example/?session=F1&name=s&client=c")},
        {"", "F1", "s", "c", "M1", "", std::nullopt},
        {"http://viewer.example", "F1", "s", "c", "M1", "", std::nullopt},
        {"https://viewer.example", "F1' or '1'='1", "s", "c", "M1", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientSelectService::viewerLinkFor(c.base, c.folder, c.name, c.client, c.manifest, c.proxy), c.link)
            << c.base.toStdString() << " " << c.folder.toStdString();
}

TEST(ClientSelectRules, ManifestCarriesTheAddressAsEntered) {
    for (const QString& email : {QString(), QStringLiteral("client@gmail.com")}) {
        ClientSelectService::ManifestInput input;
        input.clientEmail = email;
        const QJsonValue v = QJsonDocument::fromJson(ClientSelectService::manifestJSON(input)).object().value(QStringLiteral("clientEmail"));
        EXPECT_TRUE(v.isString()) << email.toStdString();
        EXPECT_EQ(v.toString(), email);
    }
}

TEST(ClientSelectRules, NamesTimesAndAddresses) {
    struct Name {
        QString prefix;
        int index;
        QString source, expected;
    };
    for (const Name& n : QList<Name>{{"Jeju", 0, "/p/IMG_1.jpg", "Jeju_0001.jpg"},
                                     {"", 11, "/p/IMG_0420.CR3", "0012_IMG_0420.jpg"},
                                     {"a/b", 1, "/p/x.jpg", "ab_0002.jpg"},
                                     {"../..", 2, "/p/x.jpg", "_0003.jpg"},
                                     {"", 0, "/p/..jpg", "0001_..jpg"}})
        EXPECT_EQ(ClientSelectService::copyFileName(n.prefix, n.index, n.source), n.expected) << n.prefix.toStdString();
    EXPECT_EQ(ClientSelectService::safeFileComponent(QStringLiteral("../"), QStringLiteral("x")), QStringLiteral("x"));

    EXPECT_EQ(ClientSelectService::remainingText(100), QStringLiteral("1분 40초"));
    EXPECT_EQ(ClientSelectService::remainingText(59.4), QStringLiteral("59초"));
    EXPECT_EQ(ClientSelectService::progressText(2 * 1048576, 2, 1, 3), QStringLiteral("1.0 MB/s · 남은 시간: 4초"));

    for (const auto& [email, ok] : QList<QPair<QString, bool>>{{"client@gmail.com", true},
                                                             {"a.b+c@mail.example.co.kr", true},
                                                             {"", false},
                                                             {"no-at.example.com", false},
                                                             {"a@b", false},
                                                             {"a b@c.com", false},
                                                             {"a@b.com\nx", false}})
        EXPECT_EQ(ClientSelectService::isValidEmail(email), ok) << email.toStdString();

    const QString base = QStringLiteral("https://s.example");
    for (const auto& [reply, accepted] : QList<QPair<QByteArray, bool>>{{"https://s.example/abc\n", true},
                                                                      {"https://evil.example/abc", false},
                                                                      {"https://s.example.evil/abc", false},
                                                                      {"Error: bad url", false},
                                                                      {"https://s.example/", false},
                                                                      {"https://s.example/a b", false}})
        EXPECT_EQ(ClientSelectService::acceptedShortLink(reply, base).has_value(), accepted) << reply.toStdString();

    EXPECT_TRUE(ClientSelectService::isOpenableLink(QStringLiteral("https://drive.example/x")));
    EXPECT_FALSE(ClientSelectService::isOpenableLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(ClientSelectService::isOpenableLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(ClientSelectService::isOpenableLink(std::nullopt));
}

class ClientSelectRun : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
        KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
        UserDefaults::standard().setString(QStringLiteral("clientSelectViewerURL"), QStringLiteral("https://viewer.example"));
        ClientSelectService::Hooks hooks;
        hooks.loginToGoogle = [this] { ++logins; };
        hooks.copyToClipboard = [this](const QString& t) { copied << t; };
        hooks.openURL = [this](const QUrl& u) { opened << u; };
        hooks.chooseSavePath = [this](const QString& proposed) -> std::optional<QString> {
            proposedNames << proposed;
            return dir.filePath(QStringLiteral("qr.png"));
        };
        service.setHooksForTesting(hooks);
    }
    void TearDown() override {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isRunning(); }, 20000));
        for (const char* key : {"cs_appsScriptProxyURL", "clientSelectShortenerURL", "cs_sessionHistory_v1", "cs_lastFolderID",
                                "cs_lastSessionName", "cs_lastClientName", "cs_lastViewerLink"})
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        DriveTest::TearDown();
    }
    PhotoItem jpeg(const QString& name, QSize size) {
        Fixtures::JpegSpec spec;
        spec.size = size;
        spec.content = Fixtures::Content::noise;
        const QString path = dir.filePath(name);
        EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
        return PhotoItem{.jpgURL = path};
    }
    bool finished() { return QTest::qWaitFor([&] { return !service.isRunning(); }, 20000); }
    QJsonObject manifest() {
        const auto f = server.fileNamed(QStringLiteral("manifest.json"));
        return f ? QJsonDocument::fromJson(f->data).object() : QJsonObject();
    }

    QTemporaryDir dir;
    ClientSelectService service;
    int logins = 0;
    QStringList copied, proposedNames;
    QList<QUrl> opened;
};

TEST_F(ClientSelectRun, PublicRunUploadsCopiesManifestAndRecordsTheSession) {
    QList<PhotoItem> photos{jpeg(QStringLiteral("big.jpg"), {2400, 1600}), jpeg(QStringLiteral("small.jpg"), {900, 600})};
    PhotoItem broken{.jpgURL = dir.filePath(QStringLiteral("broken.jpg"))};
    Fixtures::writeText(broken.jpgURL, "not a picture");
    photos.insert(1, broken);
    UserDefaults::standard().setString(QStringLiteral("cs_appsScriptProxyURL"), QStringLiteral("  https://proxy.example/w \t"));
    service.filePrefix = QStringLiteral("Jeju");
    service.setSelectionLimit(20);
    service.startSession(QStringLiteral("제주 & 스냅"), QStringLiteral("김"), QStringLiteral("client@gmail.com"), photos, Mode::publicLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isUploading(); }, 10000));
    EXPECT_EQ(service.uploadTotal(), 3);
    EXPECT_FALSE(service.showSetup());
    ASSERT_TRUE(finished());

    // The token was refreshed, not used as stored.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/drive/v3/files")).first().headers.value("authorization"), QByteArray("Bearer at-2"));
    EXPECT_FALSE(service.isUploading());
    EXPECT_TRUE(service.showSetup());
    EXPECT_TRUE(service.isComplete());
    EXPECT_EQ(service.uploadSpeed(), QStringLiteral("완료"));
    EXPECT_EQ(service.uploadDone(), 3);
    EXPECT_EQ(service.uploadSucceeded(), 2);
    EXPECT_EQ(service.uploadFailed(), 1);

    const QString folder = *service.driveFolderID();
    const auto j1 = server.fileNamed(QStringLiteral("Jeju_0001.jpg"));
    const auto j3 = server.fileNamed(QStringLiteral("Jeju_0003.jpg"));
    ASSERT_TRUE(j1 && j3);
    EXPECT_FALSE(server.fileNamed(QStringLiteral("Jeju_0002.jpg")));  // the undecodable photo leaves a gap
    EXPECT_EQ(QImage::fromData(j1->data).size(), QSize(1200, 800));
    EXPECT_EQ(QImage::fromData(j3->data).size(), QSize(900, 600));
    EXPECT_TRUE(j1->parents.contains(folder));

    const QJsonObject m = manifest();
    EXPECT_EQ(m.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(m.value(QStringLiteral("clientEmail")).toString(), QStringLiteral("client@gmail.com"));
    EXPECT_EQ(m.value(QStringLiteral("totalPhotos")).toInt(), 3);
    EXPECT_EQ(m.value(QStringLiteral("selectionLimit")).toInt(), 20);
    EXPECT_EQ(m.value(QStringLiteral("originalZipFileId")).toString(), QString());
    EXPECT_EQ(m.value(QStringLiteral("driveFolder")).toString(), folder);
    EXPECT_TRUE(m.value(QStringLiteral("createdAt")).toString().endsWith(QLatin1Char('Z')));
    const QJsonArray list = m.value(QStringLiteral("photos")).toArray();
    ASSERT_EQ(list.size(), 2);
    for (const QJsonValue& v : list) {
        const QJsonObject p = v.toObject();
        const QString id = p.value(QStringLiteral("driveFileId")).toString();
        EXPECT_EQ(p.value(QStringLiteral("thumbUrl")).toString(), QStringLiteral("https://lh3.googleusercontent.com/d/") + id + "=s200");
        EXPECT_EQ(p.value(QStringLiteral("fullUrl")).toString(), QStringLiteral("https://lh3.googleusercontent.com/d/") + id + "=s1200");
        EXPECT_FALSE(p.value(QStringLiteral("selected")).toBool());
        EXPECT_TRUE(p.value(QStringLiteral("comments")).toArray().isEmpty());
        EXPECT_TRUE(QList<int>({1, 3}).contains(p.value(QStringLiteral("index")).toInt()));
    }

    // Only read access, only to anyone with the link.
    int grants = 0;
    for (const auto& r : server.requests())
        if (r.path().endsWith(QStringLiteral("/permissions"))) {
            const QJsonObject p = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(p.value(QStringLiteral("role")).toString(), QStringLiteral("reader"));
            EXPECT_EQ(p.value(QStringLiteral("type")).toString(), QStringLiteral("anyone"));
            ++grants;
        }
    EXPECT_GE(grants, 3);  // folder, manifest, share link

    const QString link = *service.viewerLink();
    EXPECT_TRUE(link.startsWith(QStringLiteral("https://viewer.example/?session=") + folder + "&name=%EC%A0%9C%EC%A3%BC%20%26%20"));
    EXPECT_TRUE(link.contains(QStringLiteral("&manifest=") + server.fileNamed(QStringLiteral("manifest.json"))->id));
    EXPECT_TRUE(link.endsWith(QStringLiteral("&proxy=https%3A%2F%2Fproxy.example%2Fw")));
    EXPECT_FALSE(service.qrCodeImage().isNull());
    EXPECT_TRUE(service.shareLink()->startsWith(QStringLiteral("https://drive.example/")));

    // Recorded as shown; the copies' temporary folder is gone.
    const QList<ClientSession> history = ClientSessionHistory::load(UserDefaults::standard());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].viewerURL, link);
    EXPECT_EQ(history[0].uploadedCount, 2);
    EXPECT_EQ(history[0].selectionLimit, 20);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("cs_lastFolderID")), folder);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("cs_lastViewerLink")), link);
    EXPECT_TRUE(QDir(AppPaths::privateTempDir()).entryList({QStringLiteral("clientselect-*")}, QDir::Dirs).isEmpty());

    service.copyLink();
    EXPECT_EQ(copied, QStringList{link});
    service.saveQRCode();
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("제주 & 스냅_QR.png")});
    // The saved code reads back as the exact link (Debian's OpenCV has no QR decoder; zbar does).
    if (SetupTools::present(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(), "zbarimg (zbar-tools)")) {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-1"),
                                               dir.filePath(QStringLiteral("qr.png"))});
        ASSERT_TRUE(zbar.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
    }
}

TEST_F(ClientSelectRun, EmailModeGrantsOneUserAndNeedsAnAddress) {
    const QList<PhotoItem> photos{jpeg(QStringLiteral("a.jpg"), {400, 300})};
    service.startSession(QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("not an address"), photos, Mode::emailRestricted);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("이메일 제한에는 올바른 클라이언트 Gmail 주소가 필요합니다."));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(server.requests().isEmpty());

    service.startSession(QStringLiteral("s"), QStringLiteral("c"), QStringLiteral(" client@gmail.com "), photos, Mode::emailRestricted);
    ASSERT_TRUE(finished());
    const QString folder = *service.driveFolderID();
    const QList<FakeDriveServer::File> inside = server.filesIn(folder);
    QString feedback;
    for (const auto& f : inside)
        if (f.mimeType == QLatin1String("application/vnd.google-apps.folder")) feedback = f.id;
    ASSERT_FALSE(feedback.isEmpty());
    for (const auto& r : server.requests())
        if (r.path().endsWith(QStringLiteral("/permissions"))) {
            const QJsonObject p = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(p.value(QStringLiteral("type")).toString(), QStringLiteral("user"));
            EXPECT_EQ(p.value(QStringLiteral("emailAddress")).toString(), QStringLiteral("client@gmail.com"));
            const bool onFeedback = r.path().contains(feedback);
            EXPECT_EQ(p.value(QStringLiteral("role")).toString(), onFeedback ? QStringLiteral("writer") : QStringLiteral("reader"));
        }
    EXPECT_EQ(server.permissionsOf(folder).size(), 1);
    EXPECT_EQ(server.permissionsOf(feedback).size(), 1);
    EXPECT_EQ(manifest().value(QStringLiteral("feedbackFolder")).toString(), feedback);
    EXPECT_EQ(*service.shareLink(), GoogleDriveService::folderWebURL(folder));
}

TEST_F(ClientSelectRun, FailuresCancelAndTheSingleRunGuard) {
    // No token anywhere: the sign-in, then the two-line message.
    KeychainService::remove(QString::fromLatin1(KeychainService::accessTokenItem));
    KeychainService::remove(QString::fromLatin1(KeychainService::refreshTokenItem));
    UserDefaults::standard().removeObject(QStringLiteral("googleOAuthClientID"));  // the sign-in fails at once
    service.startSession(QStringLiteral("s"), {}, {}, {}, Mode::publicLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.errorMessage().has_value(); }, 10000));
    EXPECT_EQ(*service.errorMessage(), QStringLiteral("Google Drive 로그인이 필요합니다.\n설정에서 Google 로그인을 해주세요."));
    ASSERT_TRUE(finished());
    service.requestStart();
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(service.showSetup());

    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
    UserDefaults::standard().setString(QStringLiteral("googleOAuthClientID"), QStringLiteral("client-123"));
    service.setErrorMessage(std::nullopt);

    // An empty list: the folder stays on Drive and nothing is recorded.
    service.startSession(QStringLiteral("empty"), {}, {}, {}, Mode::publicLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.errorMessage().has_value(); }, 10000));
    EXPECT_EQ(*service.errorMessage(), QStringLiteral("업로드할 새 파일 없음 (0장 이미 존재)"));
    ASSERT_TRUE(finished());
    ASSERT_TRUE(server.fileNamed(QStringLiteral("empty")));
    EXPECT_FALSE(server.fileNamed(QStringLiteral("empty"))->trashed);
    service.setErrorMessage(std::nullopt);

    // Folder creation refused: its message, nothing else.
    server.addFault({"POST", "/drive/v3/files?fields=id", 400, R"({"error":"no"})", {}, 1, -1, 0});
    service.startSession(QStringLiteral("refused"), {}, {}, {jpeg(QStringLiteral("r.jpg"), {100, 80})}, Mode::publicLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.errorMessage().has_value(); }, 10000));
    EXPECT_TRUE(service.errorMessage()->startsWith(QStringLiteral("폴더 생성 실패: ")));
    ASSERT_TRUE(finished());
    service.setErrorMessage(std::nullopt);

    // Cancel while uploads are slow: no second run meanwhile, nothing recorded; the folder and the
    // copies that reached it stay on Drive.
    QList<PhotoItem> photos;
    for (int i = 0; i < 8; ++i) photos << jpeg(QStringLiteral("c%1.jpg").arg(i), {300, 200});
    server.addFault({"POST", "uploadType=multipart", 0, {}, {}, 8, -1, 400});
    service.startSession(QStringLiteral("cancelled"), {}, {}, photos, Mode::publicLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isUploading(); }, 10000));
    service.startSession(QStringLiteral("second"), {}, {}, photos, Mode::publicLink);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("이전 업로드를 정리하는 중입니다. 잠시 후 다시 시도해 주세요."));
    service.setErrorMessage(std::nullopt);
    service.requestStart();  // opens the sheet on the run, clears nothing
    QCoreApplication::processEvents();  // whatever it posted has run
    EXPECT_TRUE(service.showSetup());
    EXPECT_EQ(service.uploadTotal(), 8);
    service.cancelUpload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isUploading(); }, 10000));
    EXPECT_EQ(service.uploadSpeed(), QStringLiteral("취소됨"));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(server.fileNamed(QStringLiteral("second")));
    ASSERT_TRUE(server.fileNamed(QStringLiteral("cancelled")));
    EXPECT_FALSE(server.fileNamed(QStringLiteral("cancelled"))->trashed);
    const auto landed = server.filesIn(server.fileNamed(QStringLiteral("cancelled"))->id);
    for (const auto& copy : landed) EXPECT_FALSE(copy.trashed) << copy.name.toStdString();
    EXPECT_LE(service.uploadDone(), 4);
    EXPECT_FALSE(server.fileNamed(QStringLiteral("manifest.json")));
    EXPECT_TRUE(ClientSessionHistory::load(UserDefaults::standard()).isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("cs_lastFolderID")));
    EXPECT_FALSE(service.isComplete());
}

TEST_F(ClientSelectRun, LongLinksAreRecordedAndTheShortOneIsShownWhenItComes) {
    UserDefaults::standard().setString(QStringLiteral("clientSelectShortenerURL"), server.base());
    auto shorten = [](const QString& url) {
        auto f = std::async(std::launch::async, [url] { return ClientSelectService::shortenURL(url); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000));
        return f.get();
    };
    const QString longURL = QStringLiteral("https://viewer.example/?session=F&name=") + QString(200, QLatin1Char('x'));
    server.addFault({"POST", "/create.php", 200, "Error: rate limited", {}, 1, -1, 0});
    EXPECT_EQ(shorten(longURL), longURL);
    server.addFault({"POST", "/create.php", 200, "https://evil.example/a", {}, 1, -1, 0});
    EXPECT_EQ(shorten(longURL), longURL);
    const QByteArray own = (server.base() + QStringLiteral("/abc")).toUtf8();
    server.addFault({"POST", "/create.php", 200, own + "\n", {}, 1, -1, 0});
    EXPECT_EQ(shorten(longURL), QString::fromUtf8(own));
    const auto sent = server.requestsTo(QStringLiteral("/create.php")).last();
    EXPECT_EQ(sent.body, "format=simple&url=" + QUrl::toPercentEncoding(longURL));

    // A run whose link is long: the long link is recorded; the short one then replaces the link
    // shown and its QR code.
    server.addFault({"POST", "/create.php", 200, own, {}, 1, -1, 0});
    service.startSession(QString(120, QChar(0xD55C)), QStringLiteral("c"), {}, {jpeg(QStringLiteral("l.jpg"), {200, 100})},
                         Mode::publicLink);
    ASSERT_TRUE(finished());
    const QString recorded = ClientSessionHistory::load(UserDefaults::standard()).value(0).viewerURL;
    EXPECT_GT(recorded.size(), ClientSelectService::shortenAbove);
    EXPECT_TRUE(recorded.startsWith(QStringLiteral("https://viewer.example"))) << recorded.toStdString();
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("cs_lastViewerLink")), recorded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.viewerLink() == QString::fromUtf8(own); }, 10000));
    EXPECT_EQ(service.qrCodeImage(), ClientSelectService::generateQRCode(QString::fromUtf8(own)));
}

TEST_F(ClientSelectRun, WithoutAViewerPageTheFolderLinkIsHandedOver) {
    UserDefaults::standard().removeObject(QStringLiteral("clientSelectViewerURL"));
    service.startSession(QStringLiteral("s"), {}, {}, {jpeg(QStringLiteral("v.jpg"), {300, 200})}, Mode::publicLink);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(service.isComplete());
    EXPECT_FALSE(service.viewerLink());
    ASSERT_TRUE(service.shareLink());
    EXPECT_EQ(ClientSessionHistory::load(UserDefaults::standard()).value(0).viewerURL, QString());

    PhotoStore store;
    ClientSelectSetupView sheet(service, store);
    sheet.show();
    EXPECT_EQ(sheet.face(), ClientSelectSetupView::Face::complete);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("viewerLinkText"))->text(), *service.shareLink());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("openViewerButton"))->isVisible());
    auto* drive = sheet.findChild<QPushButton*>(QStringLiteral("openDriveButton"));
    ASSERT_TRUE(drive->isVisible());
    drive->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(*service.shareLink())});
    sheet.findChild<QPushButton*>(QStringLiteral("copyLinkButton"))->click();
    EXPECT_EQ(copied, QStringList{*service.shareLink()});
    EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("copyLinkButton"))->text(), QStringLiteral("복사됨!"));

    // A new session: the form again, the names emptied, the access mode and limit kept.
    service.setSelectionLimit(12);
    sheet.findChild<QPushButton*>(QStringLiteral("newSessionButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.face() == ClientSelectSetupView::Face::form; }, 2000));
    EXPECT_EQ(service.selectionLimit(), 12);
    EXPECT_TRUE(sheet.findChild<QLineEdit*>(QStringLiteral("clientName"))->text().isEmpty());
    EXPECT_TRUE(sheet.findChild<QLineEdit*>(QStringLiteral("sessionName"))->text().startsWith(QStringLiteral("Korvanel_")));
}

TEST_F(ClientSelectRun, ArchiveOfLargerCopies) {
    QList<PhotoItem> photos{jpeg(QStringLiteral("w1.jpg"), {3000, 2000}), jpeg(QStringLiteral("w2.jpg"), {800, 600})};
    service.uploadOriginal = true;
    service.originalResolution = 2000;
    service.startSession(QStringLiteral("Wedding"), {}, {}, photos, Mode::publicLink);
    ASSERT_TRUE(finished());
    const auto zip = server.fileNamed(QStringLiteral("Wedding_원본.zip"));
    ASSERT_TRUE(zip);
    EXPECT_EQ(manifest().value(QStringLiteral("originalZipFileId")).toString(), zip->id);
    EXPECT_EQ(service.originalZipFileId(), zip->id);

    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(a.get());
    ASSERT_EQ(archive_read_open_memory(a.get(), zip->data.constData(), size_t(zip->data.size())), ARCHIVE_OK);
    QMap<QString, QSize> entries;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        QByteArray data(archive_entry_size(e), 0);
        archive_read_data(a.get(), data.data(), size_t(data.size()));
        entries.insert(QString::fromUtf8(archive_entry_pathname(e)), QImage::fromData(data).size());
    }
    EXPECT_EQ(entries.value(QStringLiteral("0001_w1.jpg")), QSize(2000, 1333));
    EXPECT_EQ(entries.value(QStringLiteral("0002_w2.jpg")), QSize(800, 600));

    // A later run without the archive names none.
    service.uploadOriginal = false;
    server.files().remove(server.fileNamed(QStringLiteral("manifest.json"))->id);
    service.startSession(QStringLiteral("Next"), {}, {}, {photos[1]}, Mode::publicLink);
    ASSERT_TRUE(finished());
    EXPECT_EQ(manifest().value(QStringLiteral("originalZipFileId")).toString(), QString());
}

TEST_F(ClientSelectRun, FetchFindsTheFeedbackFileAndRefusesBadReplies) {
    const QString folder = server.addFile(QStringLiteral("session"), {}, {}, QStringLiteral("application/vnd.google-apps.folder"));
    const QString feedback = server.addFile(QString::fromUtf8(ClientSelectService::feedbackFolderName), {folder}, {},
                                            QStringLiteral("application/vnd.google-apps.folder"));
    server.addFile(QStringLiteral("../../escape.korvanel"), {feedback}, R"({"photos":[]})");
    Outcome<QString> got;
    service.checkForKorvanelInDrive(folder, QStringLiteral("tok"), got.completion());
    ASSERT_TRUE(got.wait());
    ASSERT_TRUE(got.value);
    // A fresh private file, never named after the Drive file.
    EXPECT_TRUE(got.value->startsWith(AppPaths::privateTempDir()));
    EXPECT_FALSE(got.value->contains(QStringLiteral("escape")));
    QFile::remove(*got.value);

    // A failed download is no file.
    server.addFault({"GET", "alt=media", 403, R"({"error":"expired"})", {}, 1, -1, 0});
    Outcome<QString> refused;
    service.checkForKorvanelInDrive(folder, QStringLiteral("tok"), refused.completion());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.value);

    // A folder id that would change the query is refused before anything is sent.
    const int before = int(server.requests().size());
    Outcome<QString> injected;
    service.checkForKorvanelInDrive(QStringLiteral("x' or trashed = true or '"), QStringLiteral("tok"), injected.completion());
    ASSERT_TRUE(injected.wait());
    EXPECT_FALSE(injected.value);
    EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
