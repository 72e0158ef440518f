#include "drive/GSelectService.h"

#include "DriveTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class GSelect : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
        UserDefaults::standard().setString(QStringLiteral("clientSelectViewerURL"), QStringLiteral("https://viewer.example/"));
        GSelectService::Prompts p;
        p.warn = [this](const QString& title, const QString& text) { warnings << title + QLatin1Char('|') + text; };
        p.confirmEnd = [this](const QString& text) {
            confirmations << text;
            return endWhenAsked;
        };
        p.summary = [this](const QString& title, const QString& text, bool) {
            titles << title;
            summaries << text;
            return false;
        };
        p.copyToClipboard = [this](const QString& text) { copied << text; };
        p.openURL = [](const QUrl&) {};
        service.setPromptsForTesting(p);
    }
    PhotoItem pair(const QString& base) {
        PhotoItem p{.jpgURL = write(base + QStringLiteral(".jpg")), .rawURL = write(base + QStringLiteral(".cr3"))};
        return p;
    }
    QString write(const QString& name) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(name.toUtf8().repeated(100));
        return f.fileName();
    }
    void startSession(const QString& name = QStringLiteral("셀렉 A"), GSelectUploadType type = GSelectUploadType::both) {
        service.startSession(name, type);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.isActive() && service.shareLink(); }, 10000));
    }
    bool settled() {
        return QTest::qWaitFor([&] { return service.pendingUploads() == 0; }, 10000);
    }
    int filesNamed(const QString& name) {
        int n = 0;
        for (const auto& f : server.files()) n += f.name == name;
        return n;
    }

    QTemporaryDir dir;
    GSelectService service;
    QStringList warnings, confirmations, titles, summaries, copied;
    bool endWhenAsked = true;
};

TEST_F(GSelect, SessionFolderIsSharedAndLinked) {
    startSession();
    const QString folder = *service.driveFolderID();
    EXPECT_EQ(server.files()[folder].name, QStringLiteral("셀렉 A"));
    EXPECT_EQ(*service.shareLink(), server.webViewBase + folder + QStringLiteral("?usp=sharing"));
    EXPECT_EQ(*service.viewerLink(), QStringLiteral("https://viewer.example/?folder=") + folder +
                                         QStringLiteral("&name=%EC%85%80%EB%A0%89%20A"));
    EXPECT_FALSE(service.showSetupSheet());
    const auto permission = server.requestsTo(QStringLiteral("/permissions"));
    ASSERT_EQ(permission.size(), 1);
    EXPECT_TRUE(permission[0].body.contains("\"role\":\"reader\""));
    EXPECT_FALSE(GSelectService::viewerLinkFor(QString(), folder, QStringLiteral("A")));
}

TEST_F(GSelect, BothUploadsAPairAndASecondPressDeletesIt) {
    startSession();
    const PhotoItem photo = pair(QStringLiteral("IMG_1"));
    EXPECT_TRUE(service.toggleGSelect(photo));
    EXPECT_EQ(service.pendingUploads(), 2);
    EXPECT_EQ(service.currentlyUploading(), photo.id);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(service.currentlyUploading());
    EXPECT_EQ(service.uploadedCount(), 1);
    EXPECT_EQ(service.uploadedFileIDs(photo.id).size(), 2);
    EXPECT_EQ(filesNamed(QStringLiteral("IMG_1.jpg")) + filesNamed(QStringLiteral("IMG_1.cr3")), 2);

    EXPECT_FALSE(service.toggleGSelect(photo));
    EXPECT_EQ(service.uploadedCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesNamed(QStringLiteral("IMG_1.jpg")) + filesNamed(QStringLiteral("IMG_1.cr3")) == 0; }, 10000));

    // rawOnly without a RAW: marked, nothing uploaded, the counter back where it was.
    startSession(QStringLiteral("B"), GSelectUploadType::rawOnly);
    PhotoItem jpgOnly{.jpgURL = write(QStringLiteral("solo.jpg"))};
    EXPECT_TRUE(service.toggleGSelect(jpgOnly));
    EXPECT_EQ(service.pendingUploads(), 0);
    EXPECT_EQ(service.uploadedCount(), 0);

    // Several: only those not yet marked go up.
    const PhotoItem a = pair(QStringLiteral("A")), b = pair(QStringLiteral("B"));
    service.toggleGSelect(a);
    ASSERT_TRUE(settled());
    const int before = int(server.requestsTo(QStringLiteral("/upload/")).size());
    EXPECT_EQ(service.gSelectMultiple({a, b}), (QSet<QUuid>{a.id, b.id}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/upload/")).size() - before, 1);
    EXPECT_EQ(service.uploadedCount(), 2);
}

TEST_F(GSelect, AWithdrawnPhotosLateUploadIsDeletedWhenItLands) {
    startSession(QStringLiteral("A"), GSelectUploadType::jpgOnly);
    server.addFault({"POST", "uploadType=multipart", 0, {}, {}, 1, -1, 600});
    const PhotoItem photo = pair(QStringLiteral("late"));
    EXPECT_TRUE(service.toggleGSelect(photo));
    EXPECT_FALSE(service.toggleGSelect(photo));  // before the upload finished
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("DELETE")).isEmpty() ||
                                              !server.fileNamed(QStringLiteral("late.jpg")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.fileNamed(QStringLiteral("late.jpg")); }, 10000));
    EXPECT_EQ(service.uploadedCount(), 0);
    EXPECT_TRUE(service.uploadedFileIDs(photo.id).isEmpty());
}

TEST_F(GSelect, EndingCopiesTheLinkRetriesDeletionsAndSummarises) {
    startSession(QStringLiteral("A"), GSelectUploadType::jpgOnly);
    const PhotoItem photo = pair(QStringLiteral("one"));
    service.toggleGSelect(photo);
    ASSERT_TRUE(settled());
    const PhotoItem other = pair(QStringLiteral("two"));
    service.toggleGSelect(other);
    ASSERT_TRUE(settled());
    // Its deletion fails now and is tried again at the end.
    server.addFault({"DELETE", "/drive/v3/files/", 400, "{}", {}, 1, -1, 0});
    service.toggleGSelect(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.pendingDeletionRetries() == 1; }, 10000));

    service.endSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 10000));
    EXPECT_TRUE(confirmations.isEmpty());
    EXPECT_FALSE(service.isActive());
    EXPECT_EQ(copied, QStringList{*service.shareLink()});
    EXPECT_EQ(titles[0], QStringLiteral("G셀렉 완료"));
    EXPECT_EQ(summaries[0], QStringLiteral("📂 A\n📷 1/1장 업로드 완료\n\n\n🔗 공유 링크가 클립보드에 복사되었습니다.\n"
                                           "클라이언트에게 전달해주세요."));
    EXPECT_FALSE(server.fileNamed(QStringLiteral("two.jpg")));

    EXPECT_EQ(GSelectService::summaryText(QStringLiteral("A"), 1, 3, 2, 1, false),
              QStringLiteral("📂 A\n📷 1/3장 업로드 완료\n⚠️ 2개 실패\n⚠️ 삭제 실패 1개 (Drive 폴더에 남아 있음)\n\n"));
    // A session with failures is not called done.
    EXPECT_EQ(GSelectService::summaryTitle(1, 2, 0), QStringLiteral("G셀렉 일부 실패"));
    EXPECT_EQ(GSelectService::summaryTitle(1, 0, 1), QStringLiteral("G셀렉 일부 실패"));
    EXPECT_EQ(GSelectService::summaryTitle(0, 3, 0), QStringLiteral("G셀렉 실패"));
}

TEST_F(GSelect, EndingWhileUploadingAsksAndCancels) {
    startSession(QStringLiteral("A"), GSelectUploadType::jpgOnly);
    server.addFault({"POST", "uploadType=multipart", 0, {}, {}, 2, -1, 3000});
    service.toggleGSelect(pair(QStringLiteral("slow")));

    endWhenAsked = false;
    service.endSession();
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations[0], GSelectService::pendingText(1, 0, 1));
    EXPECT_TRUE(service.isActive());

    endWhenAsked = true;
    service.endSession();
    EXPECT_FALSE(service.isActive());
    EXPECT_EQ(service.pendingUploads(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 5000));
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("0/1장")));
    EXPECT_EQ(service.failedCount(), 0);  // stopped, not failed
}

TEST_F(GSelect, WithoutATokenNothingStartsOrMarks) {
    KeychainService::remove(QString::fromLatin1(KeychainService::accessTokenItem));
    service.startSession(QStringLiteral("A"), GSelectUploadType::both);
    ASSERT_TRUE(networkSettled());
    EXPECT_FALSE(service.isActive());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(service.toggleGSelect(pair(QStringLiteral("x"))));

    // The folder cannot be made: an alert, the session stays off.
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
    server.addFault({"POST", "/drive/v3/files?", 400, R"({"error":"bad"})", {}, 1, -1, 0});
    service.startSession(QStringLiteral("A"), GSelectUploadType::both);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 5000));
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("폴더 생성 실패|폴더 생성 실패: ")));
    EXPECT_FALSE(service.isActive());
}

}  // namespace
