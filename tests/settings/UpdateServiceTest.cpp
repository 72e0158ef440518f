// The update check against a small releases feed on 127.0.0.1.
#include "platform/UserDefaults.h"
#include "settings/UpdateService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Answers every request with one fixed status and body.
class FakeFeed : public QTcpServer {
public:
    int status = 200;
    QByteArray body;
    int requests = 0;
    QByteArray lastRequest;
    FakeFeed() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                lastRequest += s->readAll();
                if (!lastRequest.contains("\r\n\r\n")) return;
                ++requests;
                s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/repos/o/r/releases/latest").arg(serverPort()); }
};

class UpdateCheck : public ::testing::Test {
protected:
    UserDefaults defaults{QDir::tempPath() + "/korvanel-update-test.json"};
    FakeFeed feed;
    UpdateService service{defaults, "8.9.4"};
    QList<QUrl> opened;

    void SetUp() override {
        defaults.setString(UpdateService::feedKey, feed.url());
        defaults.removeObject("skippedVersion");
        service.openURL = [this](const QUrl& u) { opened << u; };
    }
    void TearDown() override { QFile::remove(defaults.filePath()); }
    void check(bool user) {
        service.checkForUpdate(user);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isChecking; }, 15000));
    }
    static QByteArray release(const char* tag, const QByteArray& assets = "[]") {
        return QByteArray("{\"tag_name\":\"") + tag + "\",\"html_url\":\"https://127.0.0.1/release\",\"body\":\"# Notes\\n*new*\",\"assets\":" +
               assets + "}";
    }
};

}  // namespace

TEST_F(UpdateCheck, NewerReleaseRaisesTheSheetAndSkipHoldsForAutomaticChecksOnly) {
    feed.body = release("v8.10.0", R"([{"name":"App.dmg","browser_download_url":"https://127.0.0.1/App.dmg"},
                                       {"name":"App.AppImage","browser_download_url":"https://127.0.0.1/App.AppImage"}])");
    check(false);
    EXPECT_TRUE(feed.lastRequest.contains("Accept: application/vnd.github+json"));
    EXPECT_TRUE(service.showUpdateSheet);
    EXPECT_EQ(service.latestVersion, "8.10.0");
    EXPECT_EQ(service.releaseNotes, "# Notes\n*new*");
    ASSERT_TRUE(service.downloadURL.has_value());
    EXPECT_EQ(service.downloadURL->toString(), "https://127.0.0.1/App.AppImage");
    service.openDownloadPage();
    EXPECT_EQ(opened.size(), 1);

    service.skipVersion();
    EXPECT_FALSE(service.showUpdateSheet);
    EXPECT_EQ(defaults.string("skippedVersion"), QStringLiteral("8.10.0"));
    check(false);
    EXPECT_FALSE(service.showUpdateSheet);
    check(true);
    EXPECT_TRUE(service.showUpdateSheet);
}

TEST_F(UpdateCheck, FailuresAreReportedToTheUserNeverAsUpToDate) {
    struct Row {
        int status;
        QByteArray body;
        const char* contains;
    };
    const Row rows[] = {
        {403, "{\"message\":\"rate limited\"}", "403"},
        {200, "not json", "응답을 읽을 수 없습니다"},
        {200, R"({"tag_name":"9.0","html_url":"https://127.0.0.1/r","assets":[{"name":1}]})", "응답을 읽을 수 없습니다"},
    };
    for (const Row& r : rows) {
        feed.status = r.status;
        feed.body = r.body;
        service.showFailureAlert = false;
        service.showUpToDateAlert = false;
        check(true);
        EXPECT_TRUE(service.showFailureAlert) << r.status;
        EXPECT_FALSE(service.showUpToDateAlert);
        EXPECT_TRUE(service.failureMessage.startsWith(QStringLiteral("업데이트 확인 실패: "))) << service.failureMessage.toStdString();
        EXPECT_TRUE(service.failureMessage.contains(QString::fromUtf8(r.contains))) << service.failureMessage.toStdString();
        // The automatic check raises nothing, and writes no line for an answer other than 200.
        service.showFailureAlert = false;
        testing::internal::CaptureStdout();
        check(false);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(service.showFailureAlert);
        EXPECT_EQ(printed.find("업데이트 확인 실패") == std::string::npos, r.status != 200) << printed;
    }
}

TEST_F(UpdateCheck, UpToDateNotConfiguredAndForeignDownloadAddresses) {
    feed.body = release("8.9.4", R"([{"name":"App.deb","browser_download_url":"https://elsewhere.example/App.deb"}])");
    check(true);
    EXPECT_TRUE(service.showUpToDateAlert);
    EXPECT_FALSE(service.showUpdateSheet);
    // A release that is not newer still describes the latest release; its download may lie on
    // another host (a feed names its downloads' server).
    EXPECT_EQ(service.latestVersion, "8.9.4");
    ASSERT_TRUE(service.downloadURL.has_value());
    EXPECT_EQ(service.downloadURL->toString(), "https://elsewhere.example/App.deb");

    defaults.setString(UpdateService::feedKey, "");
    service.checkForUpdate(true);
    EXPECT_TRUE(service.showFailureAlert);
    EXPECT_EQ(service.failureMessage, QStringLiteral("업데이트 확인이 설정되지 않았습니다"));
    EXPECT_EQ(feed.requests, 1);

    defaults.setString(UpdateService::feedKey, "http://example.org/latest");
    service.showFailureAlert = false;
    service.checkForUpdate(true);
    EXPECT_TRUE(service.showFailureAlert);
    EXPECT_EQ(feed.requests, 1);
}
