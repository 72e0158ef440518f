#include "DriveTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace {

class Rest : public DriveTest {
protected:
    QString makeFile(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk(64 * 1024, '\0');
        for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131 + size) & 0xff);
        for (qint64 left = size; left > 0; left -= chunk.size()) f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
        return path;
    }
    GoogleDriveService::UploadResult upload(const QString& path, const QString& folder = {}) {
        Outcome<GoogleDriveService::UploadResult> out;
        GoogleDriveService::uploadFile(path, folder, QStringLiteral("tok"), out.completion());
        EXPECT_TRUE(out.wait(30000));
        EXPECT_TRUE(out.value) << out.message().toStdString();
        return out.value.value_or(GoogleDriveService::UploadResult{});
    }
    QTemporaryDir dir;
};

TEST_F(Rest, SizeChoosesResumableOrMultipart) {
    const QString big = makeFile(QStringLiteral("big.JPG"), GoogleDriveService::resumableThreshold);
    const QString small = makeFile(QStringLiteral("small.cr3"), GoogleDriveService::resumableThreshold - 1);
    const auto bigResult = upload(big, QStringLiteral("folder_1"));
    const auto smallResult = upload(small);

    const auto multipart = server.requestsTo(QStringLiteral("uploadType=multipart"));
    ASSERT_EQ(multipart.size(), 1);
    const QByteArray type = multipart[0].headers.value("content-type");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^multipart/related; boundary=korvanel_[0-9A-F-]{36}$"))
                    .match(QString::fromLatin1(type)).hasMatch()) << type.constData();
    EXPECT_EQ(server.requestsTo(QStringLiteral("uploadType=resumable")).first().headers.value("x-upload-content-length"),
              QByteArray::number(GoogleDriveService::resumableThreshold));

    QFile a(big), b(small);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    EXPECT_EQ(server.files()[bigResult.fileId].data, a.readAll());
    EXPECT_EQ(server.files()[bigResult.fileId].parents, QStringList{QStringLiteral("folder_1")});
    EXPECT_EQ(server.files()[bigResult.fileId].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(server.files()[smallResult.fileId].data, b.readAll());
    EXPECT_TRUE(server.files()[smallResult.fileId].parents.isEmpty());
    EXPECT_EQ(server.files()[smallResult.fileId].mimeType, QStringLiteral("image/x-canon-cr3"));
    EXPECT_EQ(smallResult.fileName, QStringLiteral("small.cr3"));
}

TEST_F(Rest, ResumableUploadSurvivesADroppedConnection) {
    const QString path = makeFile(QStringLiteral("long.mov"), 12 * 1024 * 1024);
    // Broken twice at 3 MiB into a request (the network stack may resend the first one itself).
    server.addFault({"PUT", QStringLiteral("upload_id="), 0, {}, {}, 2, 3 * 1024 * 1024, 0});
    const auto result = upload(path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    ASSERT_TRUE(server.files().contains(result.fileId));
    EXPECT_EQ(QCryptographicHash::hash(server.files()[result.fileId].data, QCryptographicHash::Sha256),
              QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    // It asked how much arrived and sent only the rest.
    bool asked = false, resumed = false;
    for (const auto& r : server.requestsTo(QStringLiteral("upload_id="))) {
        asked = asked || r.headers.value("content-range").startsWith("bytes */");
        const QByteArray range = r.headers.value("content-range");
        resumed = resumed || (range.startsWith("bytes ") && !range.startsWith("bytes */") && !range.startsWith("bytes 0-"));
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(resumed);
}

// A request that stalls past its transfer timeout ends as a failed try, never as a cancel: a
// cancel is silent, and the upload waiting on it would never finish.
TEST_F(Rest, AStalledAnswerIsAFailedTryNotACancel) {
    server.addFault({"GET", QStringLiteral("/drive/v3/about"), 0, {}, {}, 1, -1, 5000});
    DriveHttp::Request request;
    request.url = QUrl(server.base() + QStringLiteral("/drive/v3/about"));
    request.timeoutMs = 300;
    std::mutex mutex;  // the answer comes on the network thread
    std::optional<DriveHttp::Reply> reply;
    DriveHttp::send(request, nullptr, [&](DriveHttp::Reply r) {
        std::lock_guard lock(mutex);
        reply = r;
    });
    QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return reply.has_value(); }(), 20000);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(reply->aborted);
    EXPECT_FALSE(reply->isHTTP());
    EXPECT_TRUE(DriveHttp::isRetryable(*reply));
}

TEST_F(Rest, PassingFaultsAreTriedAgain) {
    struct Case {
        const char* name;
        FakeDriveServer::Fault fault;
    };
    const Case cases[] = {
        {"401 once refreshes", {"POST", "/drive/v3/files?", 401, R"({"error":{"code":401}})", {}, 1, -1, 0}},
        {"429 with Retry-After", {"POST", "/drive/v3/files?", 429, "{}", {{"Retry-After", "1"}}, 1, -1, 0}},
        {"503", {"POST", "/drive/v3/files?", 503, "{}", {}, 2, -1, 0}},
        {"403 rate limit", {"POST", "/drive/v3/files?", 403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})", {}, 1, -1, 0}},
    };
    KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
    for (const Case& c : cases) {
        server.addFault(c.fault);
        const auto creates = [&] {
            int n = 0;
            for (const auto& r : server.requestsTo(QStringLiteral("/drive/v3/files?"))) n += r.method == "POST";
            return n;
        };
        const int before = creates();
        Outcome<QString> out;
        GoogleDriveService::createFolder(QStringLiteral("F"), QStringLiteral("tok"), out.completion());
        ASSERT_TRUE(out.wait()) << c.name;
        EXPECT_TRUE(out.value) << c.name << out.message().toStdString();
        EXPECT_EQ(creates() - before, c.fault.times + 1) << c.name;
    }
    // The repeat after the 401 went out with the refreshed token.
    EXPECT_EQ(stored(KeychainService::accessTokenItem), QStringLiteral("at-2"));
}

// A create Drive carried out but whose answer was lost is found by its request id instead of being
// made a second time; one that never arrived is sent again.
TEST_F(Rest, LostAnswersMakeNoSecondCopy) {
    const QString photo = makeFile(QStringLiteral("IMG_0001.JPG"), 200 * 1024);
    const auto named = [&](const QString& name) {
        int n = 0;
        for (const auto& f : server.files()) n += f.name == name && !f.trashed;
        return n;
    };
    const auto lookups = [&] { return int(server.requestsTo(QStringLiteral("appProperties")).size()); };

    FakeDriveServer::Fault lostUpload{"POST", "uploadType=multipart", 0, {}, {}, 1, -1, 0};
    lostUpload.dropReply = true;
    server.addFault(lostUpload);
    const auto result = upload(photo, QStringLiteral("folder_1"));
    EXPECT_EQ(named(QStringLiteral("IMG_0001.JPG")), 1);
    EXPECT_EQ(server.files().value(result.fileId).name, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("uploadType=multipart")).size(), 1);
    EXPECT_EQ(lookups(), 1);

    FakeDriveServer::Fault lostFolder{"POST", "/drive/v3/files?", 0, {}, {}, 1, -1, 0};
    lostFolder.dropReply = true;
    server.addFault(lostFolder);
    Outcome<QString> folder;
    GoogleDriveService::createFolder(QStringLiteral("Session"), QStringLiteral("tok"), folder.completion());
    ASSERT_TRUE(folder.wait());
    ASSERT_TRUE(folder.value) << folder.message().toStdString();
    EXPECT_EQ(named(QStringLiteral("Session")), 1);
    EXPECT_EQ(server.files().value(*folder.value).name, QStringLiteral("Session"));
    EXPECT_EQ(lookups(), 2);

    // Broken before Drive had it all: nothing to find, so it goes again, once.
    server.addFault({"POST", "uploadType=multipart", 0, {}, {}, 1, 1000, 0});
    const QString second = makeFile(QStringLiteral("IMG_0002.JPG"), 200 * 1024);
    const auto again = upload(second);
    EXPECT_EQ(named(QStringLiteral("IMG_0002.JPG")), 1);
    EXPECT_EQ(server.files().value(again.fileId).name, QStringLiteral("IMG_0002.JPG"));
    EXPECT_EQ(lookups(), 3);
}

TEST_F(Rest, ErrorRepliesAreReportedWithTheirStatus) {
    server.addFault({"POST", "uploadType=multipart", 201, R"({"id":"x"})", {}, 1, -1, 0});
    Outcome<GoogleDriveService::UploadResult> created;
    GoogleDriveService::uploadFile(makeFile(QStringLiteral("a.jpg"), 10), {}, QStringLiteral("tok"), created.completion());
    ASSERT_TRUE(created.wait());
    EXPECT_EQ(created.message(), QStringLiteral("API 오류 (201): {\"id\":\"x\"}"));

    const QString folder = server.addFile(QStringLiteral("F"), {}, {});
    server.addFault({"POST", "/permissions", 403, R"({"error":"forbidden"})", {}, 1, -1, 0});
    Outcome<QString> share;
    GoogleDriveService::createShareLink(folder, QStringLiteral("tok"), QStringLiteral("reader"), share.completion());
    ASSERT_TRUE(share.wait());
    EXPECT_EQ(share.message(), QStringLiteral("공유 권한 설정 실패 (403)"));
    EXPECT_EQ(share.error->httpStatus(), 403);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("fields=webViewLink")).isEmpty());

    // An error on the link request, the permission being set, gives the folder's viewer address.
    server.addFault({"GET", "fields=webViewLink", 404, "{}", {}, 1, -1, 0});
    Outcome<QString> link;
    GoogleDriveService::createShareLink(folder, QStringLiteral("tok"), QStringLiteral("reader"), link.completion());
    ASSERT_TRUE(link.wait());
    EXPECT_EQ(link.value, server.base() + QStringLiteral("/file/d/") + folder + QStringLiteral("/view?usp=sharing"));
    EXPECT_FALSE(link.error);
    Outcome<QString> good;
    GoogleDriveService::createShareLink(folder, QStringLiteral("tok"), QStringLiteral("reader"), good.completion());
    ASSERT_TRUE(good.wait());
    EXPECT_EQ(good.value, server.webViewBase + folder + QStringLiteral("?usp=sharing"));

    const QByteArray longBody(300, 'e');
    server.addFault({"POST", "/drive/v3/files?", 400, longBody, {}, 1, -1, 0});
    Outcome<QString> folderError;
    GoogleDriveService::createFolder(QStringLiteral("F"), QStringLiteral("tok"), folderError.completion());
    ASSERT_TRUE(folderError.wait());
    EXPECT_EQ(folderError.message(), QStringLiteral("폴더 생성 실패: ") + QString(200, QLatin1Char('e')));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/drive/v3/files?fields=id")).size(), 1);  // 400: not tried again

    // Deletion always completes: gone already is success, a bad id fails at once.
    Outcome<bool> gone, bad;
    GoogleDriveService::deleteFile(QStringLiteral("nothere"), QStringLiteral("tok"), gone.completion());
    GoogleDriveService::deleteFile(QStringLiteral("a' or '1"), QStringLiteral("tok"), bad.completion());
    ASSERT_TRUE(gone.wait());
    EXPECT_EQ(gone.value, true);
    EXPECT_EQ(bad.calls, 1);
    EXPECT_EQ(bad.value, false);
    EXPECT_EQ(bad.message(), QStringLiteral("잘못된 Drive ID"));
}

TEST_F(Rest, CancelCompletesOnceWhileTheReplyIsSlow) {
    server.addFault({"POST", "/drive/v3/files?", 0, {}, {}, 1, -1, 3000});
    Outcome<QString> out;
    const DriveTask task = GoogleDriveService::createFolder(QStringLiteral("F"), QStringLiteral("tok"), out.completion());
    // Cancelled once the server holds the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("/drive/v3/files?")).isEmpty(); }, 10000));
    task.cancel();
    ASSERT_TRUE(out.wait(1000));
    EXPECT_EQ(out.message(), QStringLiteral("취소됨"));
    EXPECT_EQ(out.error->kind, DriveError::Kind::cancelled);
    task.cancel();
    ASSERT_TRUE(networkSettled());  // the abort and whatever the aborted reply set off have run
    EXPECT_EQ(out.calls, 1);
}

TEST_F(Rest, ListingReadsEveryPageAndDownloadIsCapped) {
    const QString folder = server.addFile(QStringLiteral("F"), {}, {}, QStringLiteral("application/vnd.google-apps.folder"));
    for (int i = 0; i < 1002; ++i) server.addFile(QStringLiteral("n%1.jpg").arg(i), {folder}, {});
    Outcome<QList<GoogleDriveService::FileEntry>> entries;
    GoogleDriveService::searchFiles(GoogleDriveService::quoted(folder) + QStringLiteral(" in parents"), QStringLiteral("tok"),
                                    entries.completion());
    ASSERT_TRUE(entries.wait());
    ASSERT_TRUE(entries.value);
    EXPECT_EQ(entries.value->size(), 1002);
    EXPECT_EQ(server.requestsTo(QStringLiteral("pageToken=")).size(), 1);

    // Quotes in a query value cannot end the string.
    EXPECT_EQ(GoogleDriveService::quoted(QStringLiteral("a'b\\c")), QStringLiteral("'a\\'b\\\\c'"));

    const QString id = server.addFile(QStringLiteral("x.korvanel"), {folder}, QByteArray(2048, 'k'));
    Outcome<QString> small, big;
    GoogleDriveService::downloadFile(id, QStringLiteral("tok"), 4096, small.completion());
    GoogleDriveService::downloadFile(id, QStringLiteral("tok"), 1024, big.completion());
    ASSERT_TRUE(small.wait());
    ASSERT_TRUE(big.wait());
    ASSERT_TRUE(small.value);
    EXPECT_FALSE(small.value->contains(QStringLiteral("x.korvanel")));
    QFile f(*small.value);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(2048, 'k'));
    EXPECT_EQ(QFileInfo(*small.value).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    QFile::remove(*small.value);
    EXPECT_FALSE(big.value);
    EXPECT_EQ(big.message(), QStringLiteral("파일이 너무 큽니다"));
}

TEST(DriveHelpers, ContentTypesAndIds) {
    EXPECT_EQ(GoogleDriveService::mimeTypeForExtension(QStringLiteral("JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(GoogleDriveService::mimeTypeForExtension(QStringLiteral("CR3")), QStringLiteral("image/x-canon-cr3"));
    EXPECT_EQ(GoogleDriveService::mimeTypeForExtension(QStringLiteral("xyz")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(GoogleDriveService::mimeTypeForExtension(QString()), QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(GoogleDriveService::isValidId(QStringLiteral("1AbC_d-9")));
    for (const char* bad : {"", "a/b", "a b", "x' or '1", "..", "a?b"})
        EXPECT_FALSE(GoogleDriveService::isValidId(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(GoogleDriveService::isAcceptableEndpoint(QUrl(QStringLiteral("https://example.com"))));
    EXPECT_TRUE(GoogleDriveService::isAcceptableEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9/x"))));
    EXPECT_FALSE(GoogleDriveService::isAcceptableEndpoint(QUrl(QStringLiteral("http://example.com"))));
    EXPECT_FALSE(GoogleDriveService::isAcceptableEndpoint(QUrl(QStringLiteral("ftp://127.0.0.1"))));
}

}  // namespace
