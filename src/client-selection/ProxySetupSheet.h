#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class ClientSelectService;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QWidget;

// "Cloudflare Worker 프록시": which manifest proxy the client viewer links carry. Shows the proxy in
// effect and, in an advanced section, how to deploy the proxy's source under one's own edge
// account, with a connection test of the address and Save into "cs_appsScriptProxyURL".
class ClientProxySetupView : public QDialog {
    Q_OBJECT
public:
    enum class TestState { success, failure, idle, testing };
    struct TestResult {
        TestState state = TestState::idle;
        QString message;  // success and failure
        bool operator==(const TestResult&) const = default;
    };

    // The network stack's usual request timeout: the test sets no limit of its own, yet a proxy
    // that never answers still ends it.
    static inline constexpr int testTimeoutMs = 60000;
    // The edge platform's sign-up page for Workers and Pages ("대시보드 열기").
    static QString signUpPageURL();
    // "https://korvanel-proxy.xxx.workers.dev": the field's placeholder and the step's example.
    static QString exampleAddress();

    explicit ClientProxySetupView(ClientSelectService& service, QWidget* parent = nullptr);
    ~ClientProxySetupView() override;

    // The stored address is not empty after trimming spaces and tabs.
    static bool usingCustom();
    // GET of the trimmed field, whatever its scheme, when the URL parser accepts it.
    void testConnection();
    TestResult testResult() const { return testResult_; }
    // The source text of the proxy, shown and copied exactly as held.
    static QString workerCode();

    // Shorter waits for tests.
    void setTestTimeoutForTesting(int ms) { timeoutMs_ = ms; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setTestResult(const TestResult& result);
    void save();
    void restoreDefault();
    void refreshStatus();
    void refreshTestControls();
    QWidget* stepView(int num, const QString& title, QWidget* content);

    ClientSelectService& service_;
    QNetworkAccessManager* network_ = nullptr;
    QList<QPointer<QNetworkReply>> replies_;
    TestResult testResult_;
    int timeoutMs_ = testTimeoutMs;
    bool showCode_ = false;
    bool showAdvanced_ = false;
    bool appeared_ = false;

    QLineEdit* proxyURL_ = nullptr;
    QLabel* statusTitle_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* statusMark_ = nullptr;
    QWidget* statusCard_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* currentProxy_ = nullptr;
    QPushButton* advancedToggle_ = nullptr;
    QWidget* advanced_ = nullptr;
    QPushButton* showCodeButton_ = nullptr;
    QLabel* code_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QLabel* resultMark_ = nullptr;
    QWidget* testBusy_ = nullptr;

    void placeTestBusy();
    bool eventFilter(QObject* watched, QEvent* event) override;
};
