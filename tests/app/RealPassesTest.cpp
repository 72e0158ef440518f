// The smart cull in the shipped binary on a private X server with a window manager, driven with
// real key and button events: marks made by keys stay through the run, and Ctrl+Z pressed on the
// keyboard once the sheet has closed (where the window manager hands the focus back) takes the
// whole run back, in the list and in the sidecars (read with exiftool).
#include "AppProcess.h"
#include "XSession.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "smart-cull/BurstFolder.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Marks {
    int rating = 0;
    QString label;
    friend bool operator==(const Marks&, const Marks&) = default;
};

std::ostream& operator<<(std::ostream& os, const Marks& m) {
    return os << "(" << m.rating << ", " << m.label.toStdString() << ")";
}

TEST(RealPasses, SmartCullKeepsTheKeyedMarksAndCtrlZOnTheKeyboardTakesTheRunBack) {
    const QStringList missing = XSession::missingTools();
    REQUIRE_INSTALLED(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString());
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    XSession x;
    ASSERT_TRUE(x.ready()) << x.log().toStdString();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Wedding"));
    const int count = int(BurstFolder::make(folder).size());

    AppProcess app;
    app.environment() = x.environment(app.environment());
    {
        QDir().mkpath(QFileInfo(app.settingsFile()).path());
        UserDefaults defaults(app.settingsFile());
        defaults.setString(QStringLiteral("lastFolderPath"), folder);
        defaults.setString(QStringLiteral("savedSortMode"), QStringLiteral("파일명 (ㄱ→ㅎ)"));
        defaults.synchronize();
    }
    ASSERT_TRUE(app.start());
    const auto state = [&] { return app.state(); };
    ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) {
        return s.value(QStringLiteral("folder")).toString() == folder && !s.value(QStringLiteral("loading")).toBool() &&
               s.value(QStringLiteral("photos")).toArray().size() == count &&
               !s.value(QStringLiteral("focus")).toString().isEmpty() && s.value(QStringLiteral("active")).toBool();
    })) << QJsonDocument(state()).toJson().toStdString();
    const auto marks = [&] {
        QMap<QString, Marks> out;
        for (const QJsonValue& v : state().value(QStringLiteral("photos")).toArray()) {
            const QJsonObject p = v.toObject();
            out.insert(QFileInfo(p.value(QStringLiteral("name")).toString()).completeBaseName(),
                       Marks{p.value(QStringLiteral("rating")).toInt(), p.value(QStringLiteral("label")).toString()});
        }
        return out;
    };
    // Once the saves are done.
    const auto sidecars = [&] {
        EXPECT_TRUE(app.waitForState([](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); }));
        return ExifTool::sidecarMarks(folder);
    };
    const auto click = [&](const QString& what) {
        QByteArray answer;
        EXPECT_TRUE(app.waitForState([&](const QJsonObject&) {
            answer = app.command("where " + what.toUtf8());
            return answer.split(' ').size() == 2;
        })) << what.toStdString() << ": " << answer.toStdString();
        const QList<QByteArray> xy = answer.split(' ');
        return xy.size() == 2 && x.click(QPoint(xy[0].toInt(), xy[1].toInt()));
    };

    // The photographer's marks, by key, photo after photo: a red label on the odd ones, two
    // stars on the even ones.
    QMap<QString, Marks> mine;
    QMap<QString, ExifTool::SidecarMarks> sidecarsOfMine;
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(x.tap(i % 2 ? QStringLiteral("6") : QStringLiteral("2")));
        ASSERT_TRUE(x.tap(QStringLiteral("Right")));
        const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        mine.insert(base, i % 2 ? Marks{0, QStringLiteral("빨강")} : Marks{2, {}});
        sidecarsOfMine.insert(base, i % 2 ? ExifTool::SidecarMarks{0, QStringLiteral("Red")} : ExifTool::SidecarMarks{2, {}});
    }
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return marks() == mine; })) << ::testing::PrintToString(marks());
    EXPECT_EQ(sidecars(), sidecarsOfMine);

    // 셀렉 › 스마트 컬링, 분석 시작, and the sheet's 닫기 once the result shows.
    ASSERT_TRUE(click(QStringLiteral("menu 셀렉")));
    ASSERT_TRUE(click(QStringLiteral("action smartCullAction")));
    ASSERT_TRUE(click(QStringLiteral("widget startButton")));
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return app.command("where widget groupResultView") != "none"; }));
    const QMap<QString, Marks> after = marks();
    EXPECT_NE(after, mine);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        if (it->rating) EXPECT_EQ(after.value(it.key()).rating, it->rating) << it.key().toStdString();
        else EXPECT_EQ(after.value(it.key()).label, it->label) << it.key().toStdString();
    }
    ASSERT_TRUE(click(QStringLiteral("widget closeButton")));
    ASSERT_TRUE(app.waitForState([](const QJsonObject& s) {
        return s.value(QStringLiteral("activeWindow")).toString() == QStringLiteral("MainWindow");
    })) << QJsonDocument(state()).toJson().toStdString();

    ASSERT_TRUE(x.tap(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return marks() == mine; })) << ::testing::PrintToString(marks());
    EXPECT_EQ(sidecars(), sidecarsOfMine);
    app.kill();
}

}  // namespace
