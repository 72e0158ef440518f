#include "client-selection/ClientSessionListRules.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

using namespace ClientSessionListRules;

ClientSession sessionClientSessionListRules(const QString& name, const QString& client, int order) {
    ClientSession s;
    s.id = QUuid::createUuid();
    s.sessionName = name;
    s.clientName = client;
    s.driveFolderID = QStringLiteral("F%1").arg(order);
    s.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 - order * 60, QTimeZone::utc());
    return s;
}

QStringList names(const QList<ClientSession>& list) {
    QStringList out;
    for (const ClientSession& s : list) out << s.sessionName;
    return out;
}

}  // namespace

TEST(ClientSessionListRules, SearchTrimsLowerCasesAndMatchesEitherName) {
    const QList<ClientSession> history{sessionClientSessionListRules("Jeju Wedding", "Kim", 0), sessionClientSessionListRules("studio", "Lee Family", 1),
                                       sessionClientSessionListRules("제주 스냅", "박", 2)};
    struct Case {
        QString query;
        QStringList shown;
    };
    const QList<Case> cases{
        {"", {"Jeju Wedding", "studio", "제주 스냅"}},
        {"   \t", {"Jeju Wedding", "studio", "제주 스냅"}},
        {"  WEDD ", {"Jeju Wedding"}},
        {"family", {"studio"}},        // only the client name holds it
        {"제주", {"제주 스냅"}},
        {"nothing", {}},
        {"\nwedd", {}},                 // line breaks are not trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(filteredSessions(history, c.query, ClientSessionListRules::SortMode::recent)), c.shown) << c.query.toStdString();
}

TEST(ClientSessionListRules, OrdersArePlainAndStable) {
    const QList<ClientSession> history{sessionClientSessionListRules("a-first", "나", 0), sessionClientSessionListRules("B", "가", 1), sessionClientSessionListRules("나 세션", "b", 2),
                                       sessionClientSessionListRules("가 세션", "A", 3), sessionClientSessionListRules("a-first", "다", 4)};
    EXPECT_EQ(names(filteredSessions(history, {}, ClientSessionListRules::SortMode::name)),
              (QStringList{"B", "a-first", "a-first", "가 세션", "나 세션"}));
    // Equal names keep their history order.
    const QList<ClientSession> byName = filteredSessions(history, {}, ClientSessionListRules::SortMode::name);
    EXPECT_EQ(byName[1].clientName, QStringLiteral("나"));
    EXPECT_EQ(byName[2].clientName, QStringLiteral("다"));
    QStringList clients;
    for (const ClientSession& s : filteredSessions(history, {}, ClientSessionListRules::SortMode::client)) clients << s.clientName;
    EXPECT_EQ(clients, (QStringList{"A", "b", "가", "나", "다"}));
    EXPECT_EQ(names(filteredSessions(history, {}, ClientSessionListRules::SortMode::recent)), names(history));

    EXPECT_EQ(rawValue(ClientSessionListRules::SortMode::recent), QStringLiteral("최근 활동순"));
}

TEST(ClientSessionListRules, RelativeTime) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const QList<QPair<qint64, QString>> cases{
        {0, "방금 전"},        {59, "방금 전"},         {-500, "방금 전"},       {60, "1분 전"},
        {119, "1분 전"},       {3599, "59분 전"},       {3600, "1시간 전"},      {86399, "23시간 전"},
        {86400, "1일 전"},     {2591999, "29일 전"},
    };
    for (const auto& [ago, text] : cases) EXPECT_EQ(relativeTime(now.addSecs(-ago), now), text) << ago;
    const QDateTime old = now.addSecs(-2592000);
    EXPECT_EQ(relativeTime(old, now), old.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(relativeTime(old, now)).hasMatch());
}

TEST(ClientSessionListRules, ShortenDisplayURL) {
    const QString shortener = QStringLiteral("https://s.example");
    const QString fifty = QStringLiteral("https://viewer.example/?session=") + QString(18, QLatin1Char('x'));
    ASSERT_EQ(fifty.size(), 50);
    const QString fiftyOne = fifty + QLatin1Char('y');
    const QString longLink = QStringLiteral("https://viewer.example:8443/?session=F1&name=") + QString(140, QLatin1Char('n'));
    const QString shortLong = QStringLiteral("https://s.example/") + QString(60, QLatin1Char('k'));
    const QList<QPair<QString, QString>> cases{
        {fifty, fifty},
        {fiftyOne, QStringLiteral("https://viewer.example/... (51자)")},
        {longLink, QStringLiteral("https://viewer.example:8443/... (%1자)").arg(longLink.size())},
        {shortLong, shortLong},
        {QString(80, QLatin1Char('a')), QString(80, QLatin1Char('a'))},                       // no "://"
        {QStringLiteral("https://") + QString(70, QLatin1Char('h')), QStringLiteral("https://") + QString(70, QLatin1Char('h'))},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shortenDisplayURL(in, shortener), out) << in.toStdString();
    // Without a shortener configured its links are shortened like any other.
    EXPECT_EQ(shortenDisplayURL(shortLong, QString()), QStringLiteral("https://s.example/... (78자)"));
    // Characters are counted as a reader sees them: a Hangul syllable written with combining jamo is one.
    const QString jamo = QStringLiteral("https://v.example/") + QString(40, QLatin1Char('a')) + QString::fromUtf8("\u1100\u1161");
    EXPECT_EQ(shortenDisplayURL(jamo, QString()), QStringLiteral("https://v.example/... (59자)"));
}

TEST(ClientSessionListRules, CardLinkFallsBackToTheShareLink) {
    ClientSession s = sessionClientSessionListRules("a", "b", 0);
    s.viewerURL = QStringLiteral("https://viewer.example/?session=F0");
    s.shareLink = QStringLiteral("https://drive.example/x");
    EXPECT_EQ(cardLink(s), s.viewerURL);
    s.viewerURL.clear();
    EXPECT_EQ(cardLink(s), *s.shareLink);
    s.shareLink.reset();
    EXPECT_EQ(cardLink(s), QString());
}
