// The smart cull in the shipped binary on a private X server with a window manager, driven with
// real key and button events: marks made by keys stay through the run, and Ctrl+Z pressed on the
// keyboard once the sheet has closed (where the window manager hands the focus back) takes the
// whole run back, in the list and in the sidecars (read with exiftool).
#include "RealWindow.h"
#include "smart-cull/BurstFolder.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace {

using RealPassesMarks = WindowMarks;
using RealPasses = RealWindow;

TEST_F(RealPasses, SmartCullKeepsTheKeyedMarksAndCtrlZOnTheKeyboardTakesTheRunBack) {
    const QString folder = dir_.filePath(QStringLiteral("Wedding"));
    const int count = int(BurstFolder::make(folder).size());
    ASSERT_TRUE(start(folder, count));
    const auto marks = [&] { return app_.marks(AppProcess::By::base); };

    // The photographer's marks, by key, photo after photo: a red label on the odd ones, two
    // stars on the even ones.
    QMap<QString, RealPassesMarks> mine;
    QMap<QString, ExifTool::SidecarMarks> sidecarsOfMine;
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(x_->tap(i % 2 ? QStringLiteral("6") : QStringLiteral("2")));
        ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
        const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        mine.insert(base, i % 2 ? RealPassesMarks{0, QStringLiteral("빨강")} : RealPassesMarks{2, {}});
        sidecarsOfMine.insert(base, i % 2 ? ExifTool::SidecarMarks{0, QStringLiteral("Red")} : ExifTool::SidecarMarks{2, {}});
    }
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks() == mine; })) << ::testing::PrintToString(marks());
    EXPECT_EQ(sidecars(folder), sidecarsOfMine);

    // 셀렉 › 스마트 컬링, 분석 시작, and the sheet's 닫기 once the result shows.
    ASSERT_TRUE(click(QStringLiteral("menu 셀렉")));
    ASSERT_TRUE(click(QStringLiteral("action smartCullAction")));
    ASSERT_TRUE(click(QStringLiteral("widget startButton")));
    // The analysis takes seconds on a quiet machine and minutes beside a full build.
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return app_.command("where widget groupResultView") != "none"; }, 180000))
        << dump();
    const QMap<QString, RealPassesMarks> after = marks();
    EXPECT_NE(after, mine);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        if (it->rating) EXPECT_EQ(after.value(it.key()).rating, it->rating) << it.key().toStdString();
        else EXPECT_EQ(after.value(it.key()).label, it->label) << it.key().toStdString();
    }
    ASSERT_TRUE(click(QStringLiteral("widget closeButton")));
    ASSERT_TRUE(waitFor([](const QJsonObject& s) {
        return s.value(QStringLiteral("activeWindow")).toString() == QStringLiteral("MainWindow");
    })) << dump();

    ASSERT_TRUE(x_->tap(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks() == mine; })) << ::testing::PrintToString(marks());
    EXPECT_EQ(sidecars(folder), sidecarsOfMine);
}

}  // namespace
