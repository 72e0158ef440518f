#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSessionHistory.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

namespace H = ClientSessionHistory;

ClientSession session(const QString& folder, double createdAt, const QString& name = QStringLiteral("s")) {
    ClientSession s;
    s.id = QUuid::createUuid();
    s.sessionName = name;
    s.clientName = QStringLiteral("고객");
    s.driveFolderID = folder;
    s.viewerURL = QStringLiteral("https://viewer.example/?session=") + folder;
    s.uploadedCount = 3;
    s.selectionLimit = 20;
    s.createdAt = H::fromReferenceSeconds(createdAt);
    return s;
}

class History : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    void storeRaw(const QByteArray& json) { defaults.setData(QString::fromLatin1(H::historyKey), json); }
};

TEST_F(History, JsonFormIsTheStoredKeysWithReferenceDates) {
    ClientSession s = session(QStringLiteral("F1"), 0);
    s.createdAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc());
    const QJsonObject o = s.toJson();
    EXPECT_EQ(o.value(QStringLiteral("createdAt")).toDouble(), 86400.0);
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), s.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(o.contains(QStringLiteral("shareLink")));
    EXPECT_FALSE(o.contains(QStringLiteral("feedbackSelectedCount")));
    EXPECT_EQ(ClientSession::fromJson(o), s);

    s.shareLink = QStringLiteral("https://drive.example/x");
    s.feedbackSelectedCount = 0;
    s.feedbackReceivedAt = H::fromReferenceSeconds(100.5);
    EXPECT_EQ(ClientSession::fromJson(s.toJson()), s);
}

TEST_F(History, LoadSortsNewestFirstAndSkipsOnlyBrokenEntries) {
    QJsonArray array{session(QStringLiteral("A"), 10).toJson(), session(QStringLiteral("B"), 30).toJson(),
                     session(QStringLiteral("C"), 30).toJson()};
    QJsonObject noViewer = session(QStringLiteral("D"), 50).toJson();
    noViewer.remove(QStringLiteral("viewerURL"));
    QJsonObject badType = session(QStringLiteral("E"), 60).toJson();
    badType.insert(QStringLiteral("uploadedCount"), QStringLiteral("3"));
    array.append(noViewer);
    array.append(badType);
    array.append(QStringLiteral("not an object"));
    storeRaw(QJsonDocument(array).toJson());

    const QList<ClientSession> loaded = H::load(defaults);
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].driveFolderID, QStringLiteral("B"));  // equal dates keep their stored order
    EXPECT_EQ(loaded[1].driveFolderID, QStringLiteral("C"));
    EXPECT_EQ(loaded[2].driveFolderID, QStringLiteral("A"));

    storeRaw("{not json");
    EXPECT_TRUE(H::load(defaults).isEmpty());
    EXPECT_EQ(defaults.data(QString::fromLatin1(H::historyKey)), QByteArray("{not json"));  // left as it was
}

TEST_F(History, InsertingReplacesTheFolderAndKeepsAHundred) {
    QList<ClientSession> h;
    for (int i = 0; i < 100; ++i) h = H::inserting(h, session(QStringLiteral("F%1").arg(i), i));
    ASSERT_EQ(h.size(), 100);
    h = H::inserting(h, session(QStringLiteral("F50"), 500, QStringLiteral("again")));
    EXPECT_EQ(h.size(), 100);
    EXPECT_EQ(h.front().sessionName, QStringLiteral("again"));
    h = H::inserting(h, session(QStringLiteral("new"), 600));
    EXPECT_EQ(h.size(), 100);
    EXPECT_EQ(h.back().driveFolderID, QStringLiteral("F1"));  // F0, the oldest, dropped
}

TEST_F(History, LastSessionKeys) {
    H::saveLastSession(defaults, QStringLiteral("F9"), QStringLiteral("웨딩"), QStringLiteral("김"), std::nullopt);
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(H::lastViewerLinkKey)));
    auto last = H::lastSession(defaults);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->folderID, QStringLiteral("F9"));
    EXPECT_EQ(last->sessionName, QStringLiteral("웨딩"));
    EXPECT_FALSE(last->viewerLink);

    defaults.setString(QString::fromLatin1(H::lastFolderIDKey), QString());
    EXPECT_FALSE(H::lastSession(defaults));
}

TEST_F(History, Presets) {
    const QString key = QString::fromLatin1(H::customPresetsKey);
    defaults.setArray(key, {qint64(15), qint64(7)});
    EXPECT_EQ(H::loadCustomPresets(defaults), (QList<int>{7, 15}));
    EXPECT_EQ(H::saveCustomPreset(defaults, 12), (QList<int>{7, 12, 15}));
    EXPECT_EQ(defaults.array(key)->size(), 3);

    // Built in, present or not positive: nothing written.
    int writes = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&writes](const QString&) { ++writes; });
    for (int v : {10, 15, 0, -4}) EXPECT_EQ(H::saveCustomPreset(defaults, v), (QList<int>{7, 12, 15})) << v;
    EXPECT_EQ(writes, 0);
    // Ten stored: a larger value leaves the ten smallest.
    QVariantList ten;
    for (int v = 1; v <= 10; ++v) ten << qint64(v * 11);
    defaults.setArray(key, ten);
    EXPECT_EQ(H::saveCustomPreset(defaults, 999), H::loadCustomPresets(defaults));
    EXPECT_EQ(H::loadCustomPresets(defaults).size(), 10);
    EXPECT_FALSE(H::loadCustomPresets(defaults).contains(999));
    EXPECT_EQ(H::saveCustomPreset(defaults, 3).front(), 3);

    // Removing one that is absent stores the list unchanged; a wrong type reads as empty.
    defaults.setArray(key, {qint64(7)});
    EXPECT_EQ(H::removeCustomPreset(defaults, 8), QList<int>{7});
    EXPECT_EQ(H::removeCustomPreset(defaults, 7), QList<int>{});
    defaults.setArray(key, {qint64(7), QStringLiteral("8")});
    EXPECT_TRUE(H::loadCustomPresets(defaults).isEmpty());
    EXPECT_EQ(H::builtInPresets(), (QList<int>{5, 10, 20, 30, 50, 100, 0}));
}

// The service over the standard defaults: an earlier history survives a session saved before the
// list was ever loaded; delete persists.
TEST(HistoryService, SaveBeforeLoadKeepsEarlierSessionsAndDeletePersists) {
    UserDefaults& d = UserDefaults::standard();
    H::store(d, {session(QStringLiteral("old1"), 10), session(QStringLiteral("old2"), 5)});
    ClientSelectService service;
    service.saveSession(session(QStringLiteral("new"), 100));
    ASSERT_EQ(service.sessionHistory().size(), 3);
    EXPECT_EQ(H::load(d).front().driveFolderID, QStringLiteral("new"));
    service.deleteSession(service.sessionHistory()[1].id);
    EXPECT_EQ(H::load(d).size(), 2);

    H::saveLastSession(d, QStringLiteral("LF"), QStringLiteral("n"), QStringLiteral("c"), QStringLiteral("https://v/x"));
    EXPECT_TRUE(service.restoreLastSession());
    EXPECT_EQ(service.driveFolderID(), QStringLiteral("LF"));
    EXPECT_TRUE(service.isActive());
    EXPECT_EQ(service.viewerLink(), QStringLiteral("https://v/x"));
}

}  // namespace
