// The proxy setup sheet: the stored address, the badge and the line of the proxy in effect, Save,
// restore and cancel, and the connection test against local servers (status, any scheme the URL
// parser accepts, the timeout).
#include "client-selection/ClientSelectService.h"
#include "client-selection/ManifestProxyWorker.h"
#include "client-selection/ProxySetupSheet.h"
#include "platform/NetworkErrorText.h"
#include "platform/UserDefaults.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kKey = QStringLiteral("cs_appsScriptProxyURL");

// An https server on 127.0.0.1 with a certificate made for the test and trusted by this process.
class TlsServer : public QObject {
public:
    int status = 200;
    bool silent = false;
    int requests = 0;
    // Requests left unanswered whose connection the client then closed.
    int dropped = 0;

    static QString openssl() { return QStandardPaths::findExecutable(QStringLiteral("openssl")); }

    // False, with `why` said, when the certificate cannot be made or the server does not listen.
    bool start() {
        if (!QSslSocket::supportsSsl()) return fail(QStringLiteral("Qt has no TLS backend"));
        const QString openssl = TlsServer::openssl();
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                          "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return fail(QStringLiteral("openssl made no certificate: ") + QString::fromUtf8(p.readAllStandardError()));
        QFile certFile(dir_.filePath("cert.pem")), keyFile(dir_.filePath("key.pem"));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return fail(QStringLiteral("no certificate file"));
        const QSslCertificate cert(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(cert);
        server.setPrivateKey(key);
        server_.setSslConfiguration(server);
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(client);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    if (s->property("held").toBool()) ++dropped;
                });
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    if (silent) {
                        s->setProperty("held", true);
                        return;
                    }
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    s->disconnectFromHost();
                });
            }
        });
        return server_.listen(QHostAddress::LocalHost) || fail(server_.errorString());
    }
    QString why() const { return why_; }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    bool fail(const QString& why) {
        why_ = why;
        return false;
    }
    QTemporaryDir dir_;
    QSslServer server_;
    QString why_;
};

class ProxySheet : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeObject(kKey);
        ClientSelectService::Hooks hooks;
        hooks.openURL = [this](const QUrl& u) { opened << u; };
        service.setHooksForTesting(hooks);
    }
    std::unique_ptr<ClientProxySetupView> open() {
        auto sheet = std::make_unique<ClientProxySetupView>(service);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    template <typename T = QWidget>
    static T* part(QWidget* sheet, const char* name) {
        return sheet->findChild<T*>(QString::fromLatin1(name));
    }
    static QString stored() { return UserDefaults::standard().string(kKey).value_or(QStringLiteral("<missing>")); }

    ClientSelectService service;
    QList<QUrl> opened;
};

TEST_F(ProxySheet, NothingStoredShowsTheDefaultAndNoInventedAddress) {
    auto sheet = open();
    EXPECT_TRUE(part<QLineEdit>(sheet.get(), "proxyURL")->text().isEmpty());
    EXPECT_FALSE(part<QPushButton>(sheet.get(), "testConnection")->isEnabled());
    EXPECT_EQ(part<QLabel>(sheet.get(), "proxyBadge")->text(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(part<QLabel>(sheet.get(), "currentProxy")->text(), QStringLiteral("현재 프록시: 설정되지 않음"));
    EXPECT_EQ(part<QLabel>(sheet.get(), "proxyStatusTitle")->text(), QStringLiteral("프록시가 설정되지 않았습니다"));
    // The advanced section opens on its toggle.
    EXPECT_FALSE(part(sheet.get(), "advancedSection")->isVisible());
    part<QPushButton>(sheet.get(), "advancedToggle")->click();
    EXPECT_TRUE(part(sheet.get(), "advancedSection")->isVisible());

    // Example addresses keep the test off; spaces only turn it on but are refused without a request.
    QLineEdit* field = part<QLineEdit>(sheet.get(), "proxyURL");
    EXPECT_TRUE(field->placeholderText().contains(QStringLiteral("xxx")));
    field->setText(ClientProxySetupView::exampleAddress());
    EXPECT_FALSE(part<QPushButton>(sheet.get(), "testConnection")->isEnabled());
    field->setText(QStringLiteral("https://my.xxx.example"));
    EXPECT_FALSE(part<QPushButton>(sheet.get(), "testConnection")->isEnabled());
    field->setText(QStringLiteral("   "));
    ASSERT_TRUE(part<QPushButton>(sheet.get(), "testConnection")->isEnabled());
    part<QPushButton>(sheet.get(), "testConnection")->click();
    EXPECT_EQ(sheet->testResult(),
              (ClientProxySetupView::TestResult{ClientProxySetupView::TestState::failure, QStringLiteral("URL 형식이 올바르지 않습니다")}));
    EXPECT_TRUE(part<QLabel>(sheet.get(), "testResult")->text().contains(QStringLiteral("URL 형식이 올바르지 않습니다")));
    // What the URL parser refuses is not sent either.
    field->setText(QStringLiteral("https://mine example.dev"));
    part<QPushButton>(sheet.get(), "testConnection")->click();
    EXPECT_EQ(sheet->testResult().message, QStringLiteral("URL 형식이 올바르지 않습니다"));
    // An http proxy is blocked inside the https viewer page: it is not saved.
    field->setText(QStringLiteral("http://proxy.example"));
    part<QPushButton>(sheet.get(), "save")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->testResult().message, QStringLiteral("https 주소만 사용할 수 있습니다"));
    EXPECT_EQ(stored(), QStringLiteral("<missing>"));
    // Spaces only save the empty address.
    field->setText(QStringLiteral(" \t "));
    part<QPushButton>(sheet.get(), "save")->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(stored(), QString());
}

TEST_F(ProxySheet, SaveRestoreAndCancel) {
    {
        auto sheet = open();
        part<QLineEdit>(sheet.get(), "proxyURL")->setText(QStringLiteral("  https://mine.example.dev\t"));
        // Unsaved text changes neither the badge nor the line.
        EXPECT_EQ(part<QLabel>(sheet.get(), "proxyBadge")->text(), QStringLiteral("DEFAULT"));
        part<QPushButton>(sheet.get(), "save")->click();
        EXPECT_EQ(stored(), QStringLiteral("https://mine.example.dev"));
    }
    {
        auto sheet = open();
        EXPECT_EQ(part<QLineEdit>(sheet.get(), "proxyURL")->text(), QStringLiteral("https://mine.example.dev"));
        EXPECT_EQ(part<QLabel>(sheet.get(), "proxyBadge")->text(), QStringLiteral("CUSTOM"));
        EXPECT_EQ(part<QLabel>(sheet.get(), "currentProxy")->text(), QStringLiteral("현재 프록시: https://mine.example.dev"));
        EXPECT_EQ(ClientSelectService::effectiveProxyURL(), QStringLiteral("https://mine.example.dev"));
        // Cancel after editing keeps what is stored.
        part<QLineEdit>(sheet.get(), "proxyURL")->setText(QStringLiteral("https://other.example"));
        part<QPushButton>(sheet.get(), "cancel")->click();
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(stored(), QStringLiteral("https://mine.example.dev"));
    }
    {
        auto sheet = open();
        part<QLineEdit>(sheet.get(), "proxyURL")->setText(QStringLiteral("   "));
        part<QPushButton>(sheet.get(), "advancedToggle")->click();
        part<QPushButton>(sheet.get(), "testConnection")->click();
        ASSERT_FALSE(part<QLabel>(sheet.get(), "testResult")->text().isEmpty());
        // Restore empties the field and the result and stays open.
        part<QPushButton>(sheet.get(), "restoreDefault")->click();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(part<QLineEdit>(sheet.get(), "proxyURL")->text().isEmpty());
        EXPECT_TRUE(part<QLabel>(sheet.get(), "testResult")->text().isEmpty());
        EXPECT_EQ(sheet->testResult().state, ClientProxySetupView::TestState::idle);
        EXPECT_EQ(part<QLabel>(sheet.get(), "proxyBadge")->text(), QStringLiteral("DEFAULT"));
        EXPECT_EQ(stored(), QString());
    }
}

TEST_F(ProxySheet, CodeIsShownCopiedAndTheDashboardOpened) {
    auto sheet = open();
    part<QPushButton>(sheet.get(), "advancedToggle")->click();
    QLabel* code = part<QLabel>(sheet.get(), "workerCode");
    EXPECT_FALSE(code->isVisible());
    part<QPushButton>(sheet.get(), "showCode")->click();
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(code->text(), ManifestProxyWorker::workerCode());
    EXPECT_EQ(part<QPushButton>(sheet.get(), "showCode")->text(), QStringLiteral("코드 숨기기"));
    part<QPushButton>(sheet.get(), "copyCode")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), ManifestProxyWorker::workerCode());
    part<QPushButton>(sheet.get(), "openDashboard")->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(ClientProxySetupView::signUpPageURL()));
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
}

TEST_F(ProxySheet, ConnectionTestOverHttps) {
    EXPECT_EQ(ClientProxySetupView::testTimeoutMs, 60000);
    REQUIRE_INSTALLED(!TlsServer::openssl().isEmpty(), "openssl");
    TlsServer server;
    REQUIRE_POSSIBLE(server.start(), "a local https server (" << server.why().toStdString() << ")");
    auto sheet = open();
    part<QPushButton>(sheet.get(), "advancedToggle")->click();
    QLineEdit* field = part<QLineEdit>(sheet.get(), "proxyURL");
    field->setText(server.url());
    QPushButton* test = part<QPushButton>(sheet.get(), "testConnection");
    // Answers are waited for as long as a busy machine takes: the timeout has its own case below.
    sheet->setTestTimeoutForTesting(600000);
    test->click();
    EXPECT_EQ(sheet->testResult().state, ClientProxySetupView::TestState::testing);
    EXPECT_EQ(test->text(), QStringLiteral("테스트 중..."));
    QWidget* busy = test->findChild<QWidget*>(QStringLiteral("testBusy"));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisibleTo(test));
    QLabel* mark = part<QLabel>(sheet.get(), "testResultMark");
    QLabel* result = part<QLabel>(sheet.get(), "testResult");
    QTRY_VERIFY_WITH_TIMEOUT(sheet->testResult().state != ClientProxySetupView::TestState::testing, 120000);
    EXPECT_EQ(sheet->testResult(),
              (ClientProxySetupView::TestResult{ClientProxySetupView::TestState::success, QStringLiteral("연결 성공 (HTTP 200)")}));
    EXPECT_EQ(test->text(), QStringLiteral("연결 테스트"));
    EXPECT_FALSE(busy->isVisibleTo(test));
    // The outcome is the message beside a drawn mark, not a glyph in the text.
    EXPECT_EQ(result->text(), QStringLiteral("연결 성공 (HTTP 200)"));
    EXPECT_TRUE(mark->isVisibleTo(sheet.get()));
    EXPECT_FALSE(mark->pixmap().isNull());
    const QImage successMark = mark->pixmap().toImage();

    server.status = 404;
    test->click();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->testResult().state != ClientProxySetupView::TestState::testing, 120000);
    EXPECT_EQ(sheet->testResult(), (ClientProxySetupView::TestResult{ClientProxySetupView::TestState::failure, QStringLiteral("HTTP 404")}));
    EXPECT_EQ(result->text(), QStringLiteral("HTTP 404"));
    EXPECT_TRUE(mark->isVisibleTo(sheet.get()));
    EXPECT_NE(mark->pixmap().toImage(), successMark);

    // Any address the URL parser accepts is tested: plain http, and one without a scheme.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::pendingConnectionAvailable, &plain, [&plain] {
        while (QTcpSocket* s = plain.nextPendingConnection()) {
            auto got = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, got] {
                *got += s->readAll();
                if (!got->contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        }
    });
    struct Case {
        QString address;
        ClientProxySetupView::TestResult result;
    };
    const QList<Case> cases{
        {QStringLiteral("http://127.0.0.1:%1/").arg(plain.serverPort()),
         {ClientProxySetupView::TestState::success, QStringLiteral("연결 성공 (HTTP 204)")}},
        {QStringLiteral("mine.example.dev"),
         {ClientProxySetupView::TestState::failure, NetworkErrorText::of(QNetworkReply::ProtocolUnknownError)}},
    };
    for (const Case& c : cases) {
        field->setText(c.address);
        test->click();
        EXPECT_EQ(sheet->testResult().state, ClientProxySetupView::TestState::testing) << c.address.toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->testResult().state != ClientProxySetupView::TestState::testing, 120000);
        EXPECT_EQ(sheet->testResult(), c.result) << c.address.toStdString();
    }
    field->setText(server.url());

    // A proxy that never answers fails at the timeout (shortened here).
    server.silent = true;
    sheet->setTestTimeoutForTesting(400);
    test->click();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->testResult().state != ClientProxySetupView::TestState::testing, 120000);
    EXPECT_EQ(sheet->testResult().state, ClientProxySetupView::TestState::failure);
    EXPECT_EQ(sheet->testResult().message, NetworkErrorText::of(QNetworkReply::TimeoutError));

    QTRY_COMPARE_WITH_TIMEOUT(server.dropped, 1, 60000);

    // Closing while a test runs ends its request: nothing can come back to a closed sheet.
    sheet->setTestTimeoutForTesting(600000);
    test->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests, 4, 120000);
    sheet.reset();
    QTRY_COMPARE_WITH_TIMEOUT(server.dropped, 2, 60000);
    EXPECT_EQ(stored(), QStringLiteral("<missing>"));
}

}  // namespace
