// The window the tests and benchmarks drive is the one main() shows: one composition puts the
// launch defaults, the toolkit's texts, the parts, the window, its style and its keys together.
#include "ComposedApp.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

TEST(ShippedWindow, FixturesDriveTheWindowAsItShips) {
    ComposedApp app(QString(), 0);
    // Fusion, with tool tips after half a second.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_EQ(app.window.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    // The defaults written at every launch.
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("AppleShowScrollBars")), QStringLiteral("Always"));
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("NSInitialToolTipDelay")), 500);
    // The toolkit's own buttons speak Korean.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("취소"));
    // The culling keys sit in the window.
    ASSERT_NE(app.keys, nullptr);
    EXPECT_EQ(app.keys->window(), &app.window);
}

// A fixture that puts the parts together by itself, with a window of its own or none, drives an
// application nobody ships.
TEST(ShippedWindow, NothingButTheOneCompositionPutsTheWindowTogether) {
    const QRegularExpression parts(QStringLiteral(R"(\bAppComposition\s+\w+\s*[;{(]|make_unique<\s*AppComposition\s*>)"));
    // A window on actions made by hand is not the window people get either.
    const QRegularExpression window(QStringLiteral(R"(\bMainWindow\s+[a-z]\w*\s*[({]|make_unique<\s*MainWindow\s*>|new\s+MainWindow\b)"));
    const QDir root(QStringLiteral(KORVANEL_PROJECT_DIR));
    QStringList composers;
    for (const char* folder : {"src", "tests", "bench"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            // The parts alone are the composition too: a test driving them without the window
            // drives what nobody ships.
            if (text.contains(parts) || text.contains(window)) composers << root.relativeFilePath(path);
        }
    }
    EXPECT_EQ(composers, QStringList{QStringLiteral("src/app/AppWindow.cpp")});
    QFile main(root.filePath(QStringLiteral("src/app/main.cpp")));
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(main.readAll()).contains(QRegularExpression(QStringLiteral(R"(\bAppWindow\s+\w+;)"))));
}
