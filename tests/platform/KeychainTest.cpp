#include "platform/Keychain.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

TEST(Keychain, InMemoryBackendStoresBySeviceAndAccount) {
    Keychain kc(Keychain::makeInMemoryBackendForTesting());
    EXPECT_EQ(kc.readResult("svc", "a").status, Keychain::Status::notFound);
    ASSERT_TRUE(kc.write("svc", "a", "secret-a"));
    ASSERT_TRUE(kc.write("other", "a", "secret-other"));
    EXPECT_EQ(kc.readResult("svc", "a").secret, QStringLiteral("secret-a"));
    EXPECT_EQ(kc.readResult("other", "a").secret, QStringLiteral("secret-other"));
    ASSERT_TRUE(kc.write("svc", "a", "replaced"));
    EXPECT_EQ(kc.readResult("svc", "a").secret, QStringLiteral("replaced"));
    EXPECT_TRUE(kc.remove("svc", "a"));
    EXPECT_FALSE(kc.readResult("svc", "a").secret.has_value());
    EXPECT_TRUE(kc.remove("svc", "never-stored"));
}

TEST(Keychain, CallsFromWorkerThreadsSeeTheSameSecrets) {
    Keychain kc(Keychain::makeInMemoryBackendForTesting());
    ASSERT_TRUE(kc.write("svc", "k", "v"));
    auto f = QtConcurrent::run([&kc] { return kc.readResult("svc", "k").secret; });
    EXPECT_EQ(f.result(), QStringLiteral("v"));
}

// Without a desktop keyring the system backend says it failed; it never keeps the secret anywhere
// else, and it answers instead of hanging.
TEST(Keychain, SystemBackendWithoutKeyringFailsAndKeepsNothing) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvanel-test-bus");
    Keychain kc(Keychain::makeSystemBackend());
    QElapsedTimer t;
    t.start();
    QString error;
    const bool stored = kc.write("com.korvanel.test", "probe", "plain", &error);
    EXPECT_LT(t.elapsed(), 35000);
    EXPECT_FALSE(stored);  // nothing answers on a bus that is not there
    // Said in Korean with what to do, never in the library's English.
    EXPECT_EQ(error, Keychain::failureText(Keychain::Failure::noService));
    EXPECT_EQ(error, QStringLiteral("실행 중인 키체인 서비스가 없습니다. gnome-keyring 같은 Secret Service 프로그램을 설치하고 "
                                    "(sudo apt install gnome-keyring) 로그인 세션에서 실행한 뒤 다시 시도하세요"));
    const Keychain::Result r = kc.readResult("com.korvanel.test", "probe");
    EXPECT_NE(r.status, Keychain::Status::ok);
    EXPECT_FALSE(r.secret.has_value());
}
