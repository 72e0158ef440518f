// The real keychain path: QtKeychain over the Secret Service on a private D-Bus session, first
// with no Secret Service on it, then with gnome-keyring unlocked on it. Never the user's keyring.
#include "DriveTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

class SystemKeychain : public DriveTest {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        home = new QTemporaryDir;
        // A bus that starts nothing by itself: the Secret Service is there only once we start it.
        const QString config = home->filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
                               "<listen>unix:dir=%1</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                    .arg(home->path())
                    .toUtf8());
        f.close();
        bus = new QProcess;
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        if (!bus->waitForReadyRead(5000)) return;
        address = QString::fromUtf8(bus->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        for (QProcess* p : {keyring, bus}) {
            if (!p) continue;
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        keyring = bus = nullptr;
        delete home;
        home = nullptr;
    }
    void SetUp() override {
        DriveTest::SetUp();
        if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        Keychain::shared().setBackend(Keychain::makeSystemBackend());
        KeychainService::forgetCache();
    }

    static inline QTemporaryDir* home = nullptr;
    static inline QProcess* bus = nullptr;
    static inline QProcess* keyring = nullptr;
    static inline QString address;
};

TEST_F(SystemKeychain, WithoutSecretServiceNothingIsStoredAndSignInFails) {
    const QString item = QString::fromLatin1(KeychainService::accessTokenItem);
    EXPECT_FALSE(KeychainService::save(item, QStringLiteral("secret")));
    EXPECT_FALSE(KeychainService::read(item));
    EXPECT_TRUE(KeychainService::lastReadFailed());

    Outcome<QString> out;
    GoogleDriveService::startOAuthLogin(out.completion());
    ASSERT_TRUE(out.wait(40000));
    EXPECT_FALSE(out.value);
    EXPECT_EQ(out.message(), QStringLiteral("시스템 키체인을 사용할 수 없습니다"));
}

TEST_F(SystemKeychain, GnomeKeyringKeepsTheTokens) {
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "gnome-keyring is not installed (scripts/setup installs it)";
    keyring = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    keyring->setProcessEnvironment(env);
    keyring->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring->waitForStarted(5000));
    keyring->closeWriteChannel();  // an empty password unlocks the new login keyring

    const QString item = QString::fromLatin1(KeychainService::refreshTokenItem);
    ASSERT_TRUE(QTest::qWaitFor([&] { return KeychainService::save(item, QStringLiteral("rt-한글")); }, 15000));
    // Read back through a fresh backend: it is in the keyring, not only in memory.
    Keychain::shared().setBackend(Keychain::makeSystemBackend());
    KeychainService::forgetCache();
    EXPECT_EQ(KeychainService::read(item), QStringLiteral("rt-한글"));
    EXPECT_TRUE(KeychainService::remove(item));
    KeychainService::forgetCache();
    EXPECT_FALSE(KeychainService::read(item));
    EXPECT_FALSE(KeychainService::lastReadFailed());
}

}  // namespace
