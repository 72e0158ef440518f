// The README's first start, followed in the window by a newcomer: the card it names on the start
// screen opens the viewer on the folder it says, every other control it names in bold is on screen
// then, and each menu path it gives (with its key) and each setting it points to is where it says.
#include "ComposedApp.h"
#include "folders/SandboxBookmarkService.h"
#include "matching/MatchingLook.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// The "First start" section of the README, its lines joined.
QString firstStart() {
    QFile file(QStringLiteral(KORVANEL_SOURCE_DIR "/../README.md"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("## First start"));
    if (from < 0) return {};
    const qsizetype to = text.indexOf(QStringLiteral("\n## "), from + 3);
    return text.mid(from, to < 0 ? -1 : to - from).simplified();
}

// A control on screen under `top` whose text (a card's title) is `text`.
QWidget* shownControl(QWidget* top, const QString& text) {
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* card = qobject_cast<GradientCard*>(w); card && card->look().title == text) return w;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().remove(QLatin1Char('&')) == text) return w;
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text) return w;
    }
    return nullptr;
}

QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item) {
    for (QAction* m : window.menuBar()->actions())
        if (m->menu() && m->text() == menu)
            for (QAction* a : m->menu()->actions())
                if (a->text() == item) return a;
    return nullptr;
}

}  // namespace

TEST(ReadmeFirstStart, TheWindowShowsWhatTheReadmeSays) {
    const QString section = firstStart();
    ASSERT_FALSE(section.isEmpty());
    QStringList bold;
    for (auto it = QRegularExpression(QStringLiteral("\\*\\*([^*]+)\\*\\*")).globalMatch(section); it.hasNext();)
        bold << it.next().captured(1);
    ASSERT_FALSE(bold.isEmpty());

    // A newcomer: nothing opened before, a Desktop with two photos in the home the session gives.
    QTemporaryDir home;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    Fixtures::makeFolder(home.filePath(QStringLiteral("Desktop")), spec);
    const QByteArray sessionHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("HOME", value); }
    } restore{sessionHome};
    UserDefaults::standard().removeObject(QStringLiteral("lastFolder"));
    SandboxBookmarkService::removeBookmark(QStringLiteral("lastFolder"));

    ComposedApp app(QString(), 0, QSize(1440, 900));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::currentScreen(app.window) == app.window.startupScreen(); }, 20000));
    // The first control named is the start screen's; it opens the viewer on the Desktop.
    QWidget* card = shownControl(app.window.startupScreen(), bold.first());
    ASSERT_NE(card, nullptr) << bold.first().toStdString() << " is not on the start screen";
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::currentScreen(app.window) == static_cast<QWidget*>(app.window.browsing()); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return app.store().folderURL() == home.filePath(QStringLiteral("Desktop")) && app.store().photoCount() == 2;
    }, 20000)) << app.store().folderURL().value_or(QString()).toStdString();
    // Every other control named in bold is on screen in the viewer.
    for (const QString& name : bold.mid(1))
        EXPECT_NE(shownControl(&app.window, name), nullptr) << "\"" << name.toStdString() << "\" is not in the viewer";

    // Menu paths: "(menu › item)", with the key in backticks before one; a longer path goes on
    // into the window the item opens: a tab of it, then a control on that tab.
    int paths = 0;
    static const QRegularExpression path(QStringLiteral("(?:`([^`]+)`\\s*)?\\(([^()]*›[^()]*)\\)"));
    for (auto it = path.globalMatch(section); it.hasNext(); ++paths) {
        const QRegularExpressionMatch m = it.next();
        QStringList steps = m.captured(2).split(QStringLiteral("›"));
        for (QString& s : steps) s = s.trimmed();
        SCOPED_TRACE(m.captured(0).toStdString());
        ASSERT_GE(steps.size(), 2);
        QAction* item = menuItem(app.window, steps[0], steps[1]);
        ASSERT_NE(item, nullptr) << "no menu item";
        if (!m.captured(1).isEmpty()) EXPECT_EQ(item->shortcut(), QKeySequence(m.captured(1)));
        if (steps.size() < 4) continue;
        ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, steps[0], steps[1]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) && ShellTest::settingsWindow(app.window)->isVisible(); }, 20000));
        SettingsView* settings = ShellTest::settingsWindow<SettingsView>(app.window);
        int tab = -1;
        for (int i = 0; i < settings->tabs()->count(); ++i)
            if (settings->tabs()->tabText(i) == steps[2]) tab = i;
        ASSERT_GE(tab, 0) << "no tab " << steps[2].toStdString();
        settings->tabs()->setCurrentIndex(tab);
        EXPECT_NE(shownControl(settings, steps[3]), nullptr) << "no " << steps[3].toStdString();
        settings->close();
    }
    EXPECT_GE(paths, 1);
}
