#include "drive/KeychainService.h"

#include "model/AppLogger.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// The in-memory keychain, counting what reaches it and failing on request.
class CountingBackend final : public Keychain::Backend {
public:
    Keychain::Result read(const QString& s, const QString& a) override {
        ++reads;
        if (failReads) return {Keychain::Status::failed, std::nullopt, QStringLiteral("locked")};
        return inner->read(s, a);
    }
    Keychain::Result write(const QString& s, const QString& a, const QString& v) override {
        if (failWrites) return {Keychain::Status::failed, std::nullopt, QStringLiteral("locked")};
        return inner->write(s, a, v);
    }
    Keychain::Result remove(const QString& s, const QString& a) override { return inner->remove(s, a); }

    std::unique_ptr<Keychain::Backend> inner = Keychain::makeInMemoryBackendForTesting();
    int reads = 0;
    bool failReads = false;
    bool failWrites = false;
};

class KeychainServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<CountingBackend>();
        backend = b.get();
        Keychain::shared().setBackendForTesting(std::move(b));
        KeychainService::forgetCacheForTesting();
    }
    CountingBackend* backend = nullptr;
    const QString item = QStringLiteral("gdrive_access_token");
    const QString legacy = QStringLiteral("GoogleDriveAccessToken");
};

int migrationLines() {
    AppLogger::flush();
    QFile log(AppLogger::currentLogFile());
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return int(log.readAll().count("Migrated gdrive_access_token from UserDefaults to Keychain"));
}

TEST_F(KeychainServiceTest, ReadsAreRememberedIncludingAbsence) {
    EXPECT_FALSE(KeychainService::read(item));
    EXPECT_FALSE(KeychainService::read(item));
    EXPECT_EQ(backend->reads, 1);

    // A save is seen at once, without asking the keychain; "" stays "".
    ASSERT_TRUE(KeychainService::save(item, QString()));
    EXPECT_EQ(KeychainService::read(item), QString());
    EXPECT_EQ(backend->reads, 1);

    ASSERT_TRUE(KeychainService::remove(item));
    EXPECT_FALSE(KeychainService::read(item));
    EXPECT_EQ(backend->reads, 1);
    EXPECT_TRUE(KeychainService::remove(QStringLiteral("never_stored")));
}

TEST_F(KeychainServiceTest, FailuresAreNotRemembered) {
    // A locked keyring is asked again; only "not found" is remembered.
    backend->failReads = true;
    EXPECT_FALSE(KeychainService::read(item));
    backend->failReads = false;
    backend->inner->write(QString::fromLatin1(KeychainService::service), item, QStringLiteral("later"));
    EXPECT_EQ(KeychainService::read(item), QStringLiteral("later"));
    EXPECT_EQ(backend->reads, 2);

    // A failed save leaves nothing behind in memory: the next read asks the keychain.
    backend->failWrites = true;
    EXPECT_FALSE(KeychainService::save(item, QStringLiteral("new")));
    EXPECT_EQ(KeychainService::read(item), QStringLiteral("later"));
    EXPECT_EQ(backend->reads, 3);
}

TEST_F(KeychainServiceTest, LegacyDefaultMovesIntoTheKeychainOnce) {
    UserDefaults& defaults = UserDefaults::standard();
    const int before = migrationLines();

    // Item present: the default stays whatever it holds.
    KeychainService::save(item, QStringLiteral("kept"));
    defaults.setString(legacy, QStringLiteral("old"));
    EXPECT_EQ(KeychainService::readWithMigration(item, legacy), QStringLiteral("kept"));
    EXPECT_EQ(defaults.string(legacy), QStringLiteral("old"));

    // Item absent, default "abc": moved, default gone, one log line.
    KeychainService::remove(item);
    defaults.setString(legacy, QStringLiteral("abc"));
    EXPECT_EQ(KeychainService::readWithMigration(item, legacy), QStringLiteral("abc"));
    EXPECT_FALSE(defaults.contains(legacy));
    EXPECT_EQ(backend->inner->read(QString::fromLatin1(KeychainService::service), item).secret, QStringLiteral("abc"));
    EXPECT_EQ(migrationLines(), before + 1);

    // A keychain that refuses the save: the default stays, nothing is logged.
    KeychainService::remove(item);
    backend->failWrites = true;
    defaults.setString(legacy, QStringLiteral("xyz"));
    EXPECT_FALSE(KeychainService::readWithMigration(item, legacy));
    EXPECT_EQ(defaults.string(legacy), QStringLiteral("xyz"));
    EXPECT_EQ(migrationLines(), before + 1);
    defaults.removeObject(legacy);

    // Nothing anywhere: one keychain query, then answers from memory.
    KeychainService::forgetCacheForTesting();
    backend->failWrites = false;
    backend->inner->remove(QString::fromLatin1(KeychainService::service), item);
    const int reads = backend->reads;
    EXPECT_FALSE(KeychainService::readWithMigration(item, legacy));
    EXPECT_FALSE(KeychainService::readWithMigration(item, legacy));
    EXPECT_EQ(backend->reads, reads + 1);
}

}  // namespace
