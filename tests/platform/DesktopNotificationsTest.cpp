// The one way notices reach the desktop: only while "showNotifications" is on (missing: on).
#include "platform/DesktopNotifications.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(DesktopNotifications, ShownOnlyWhileSwitchedOn) {
    UserDefaults& d = UserDefaults::standard();
    QStringList sent;
    DesktopNotifications::setSenderForTesting([&](const QString& title, const QString& body) {
        sent << title + QLatin1Char('|') + body;
        return true;
    });
    struct Case {
        std::optional<bool> stored;
        bool shown;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        if (c.stored) d.setBool(QStringLiteral("showNotifications"), *c.stored);
        else d.removeObject(QStringLiteral("showNotifications"));
        sent.clear();
        EXPECT_EQ(DesktopNotifications::enabled(d), c.shown);
        EXPECT_EQ(DesktopNotifications::show(QStringLiteral("내보내기 완료"), QStringLiteral("JPG 3장")), c.shown);
        EXPECT_EQ(sent, c.shown ? QStringList{QStringLiteral("내보내기 완료|JPG 3장")} : QStringList{});
    }
    DesktopNotifications::setSenderForTesting({});
    d.removeObject(QStringLiteral("showNotifications"));
}
