// The real keychain path: QtKeychain over the Secret Service on a private D-Bus session, first
// with no Secret Service on it, then with gnome-keyring unlocked on it. Never the user's keyring.
#include "DriveTestSupport.h"
#include "support/SetupTools.h"

#include <QProcess>
#include <QStandardPaths>
#include <QDir>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// One system backend for the whole program: the Secret Service client keeps per-thread state, so
// the backend's thread lives as long as the bus does.
class Shared final : public Keychain::Backend {
public:
    explicit Shared(std::shared_ptr<Keychain::Backend> inner) : inner_(std::move(inner)) {}
    Keychain::Result read(const QString& s, const QString& a) override { return inner_->read(s, a); }
    Keychain::Result write(const QString& s, const QString& a, const QString& v) override { return inner_->write(s, a, v); }
    Keychain::Result remove(const QString& s, const QString& a) override { return inner_->remove(s, a); }

private:
    std::shared_ptr<Keychain::Backend> inner_;
};

class SystemKeychain : public DriveTest {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        // Inside the test program's own folder, removed when it ends.
        const QString busDir = qEnvironmentVariable("KORVANEL_TEST_ROOT") + QStringLiteral("/bus");
        QDir().mkpath(busDir);
        // A bus that starts nothing by itself: the Secret Service is there only once we start it.
        const QString config = busDir + QStringLiteral("/bus.conf");
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
                               "<listen>unix:dir=%1</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                    .arg(busDir)
                    .toUtf8());
        f.close();
        bus = new QProcess;
        // The bus goes when this program goes: closing it earlier would end the program (the
        // Secret Service client's bus connection exits on close).
        bus->setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        if (!bus->waitForReadyRead(5000)) return;
        address = QString::fromUtf8(bus->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        if (keyring) {
            keyring->kill();
            keyring->waitForFinished(3000);
            delete keyring;
            keyring = nullptr;
        }
    }
    void SetUp() override {
        DriveTest::SetUp();
        REQUIRE_INSTALLED(!address.isEmpty(), "dbus-daemon");
        // Never destroyed: its thread may still wait on the bus that goes away at the end.
        static const std::shared_ptr<Keychain::Backend> system(Keychain::makeSystemBackend().release(),
                                                               [](Keychain::Backend*) {});
        Keychain::shared().setBackendForTesting(std::make_unique<Shared>(system));
        KeychainService::forgetCacheForTesting();
    }

    static inline QProcess* bus = nullptr;
    static inline QProcess* keyring = nullptr;
    static inline QString address;
};

TEST_F(SystemKeychain, WithoutSecretServiceNothingIsStoredAndSignInFails) {
    const QString item = QString::fromLatin1(KeychainService::accessTokenItem);
    EXPECT_FALSE(KeychainService::save(item, QStringLiteral("secret")));
    EXPECT_FALSE(KeychainService::read(item));

    Outcome<QString> out;
    GoogleDriveService::startOAuthLogin(out.completion());
    ASSERT_TRUE(out.wait(40000));
    EXPECT_FALSE(out.value);
    // The keychain's own reason and what to do, not only that it failed.
    EXPECT_EQ(out.message(), QStringLiteral("시스템 키체인을 사용할 수 없습니다: ") + Keychain::failureText(Keychain::Failure::noService));
}

TEST_F(SystemKeychain, GnomeKeyringKeepsTheTokens) {
    REQUIRE_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty(), "gnome-keyring");
    keyring = new QProcess;
    // Its own session: the keyring signals its process group when it goes. It goes with this program.
    keyring->setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    keyring->setProcessEnvironment(env);
    keyring->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring->waitForStarted(5000));
    keyring->write("korvanel-test");  // creates and unlocks a new login keyring in the test folder
    keyring->closeWriteChannel();

    const QString item = QString::fromLatin1(KeychainService::refreshTokenItem);
    QString why;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Keychain::shared().write(QString::fromLatin1(KeychainService::service), QStringLiteral("probe"), QStringLiteral("p"), &why);
    }, 15000)) << why.toStdString() << " / " << keyring->readAllStandardError().toStdString();
    ASSERT_TRUE(KeychainService::save(item, QStringLiteral("rt-한글")));
    // Read back from the keyring itself, not from memory.
    KeychainService::forgetCacheForTesting();
    EXPECT_EQ(KeychainService::read(item), QStringLiteral("rt-한글"));
    QString removeError;
    EXPECT_TRUE(Keychain::shared().remove(QString::fromLatin1(KeychainService::service), item, &removeError))
        << removeError.toStdString();
    KeychainService::forgetCacheForTesting();
    EXPECT_FALSE(KeychainService::read(item));
    const Keychain::Result after = Keychain::shared().readResult(QString::fromLatin1(KeychainService::service), item);
    EXPECT_EQ(after.status, Keychain::Status::notFound) << after.error.toStdString();
}

}  // namespace
