// Every sheet of the window's sheet registry (the tour of SheetTour.h) and every window the
// application shows, opened in the composed application the way a person opens it.
#include "SheetTour.h"

using namespace SheetTour;

namespace {

class EntryPoints : public SheetTour::Fixture {};

}  // namespace

TEST_F(EntryPoints, EverySheetOfTheRegistryOpensFromTheWindow) {
    ComposedApp app(prepareTour(), -1, QSize(1440, 900));
    ASSERT_GE(app.store().photoCount(), 4);
    tourEverySheet(app);
}

TEST_F(EntryPoints, EveryWindowOpensFromTheWindow) {
    ComposedApp app(shoot(3), 3, QSize(1440, 900));
    ToolbarRow1Bar* row1 = app.window.browsing()->row1();
    ToolbarRow2Bar* row2 = app.window.browsing()->row2();
    const auto menuBarItem = [&](const QString& text) { SheetTour::menuBarItem(app, text); };
    const auto visible = [](auto* w) { return w && w->isVisible(); };
    const auto topLevel = [](const QMetaObject& type) -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->metaObject()->inherits(&type)) return w;
        return nullptr;
    };

    // The settings window: Korvanel → 설정... (Ctrl+,).
    menuBarItem(QStringLiteral("설정..."));
    ASSERT_TRUE(waitFor([&] { return visible(ShellTest::settingsWindow(app.window)); }));
    ShellTest::settingsWindow(app.window)->close();

    // The RAW editor chooser: Korvanel → RAW 편집기 선택....
    menuBarItem(QStringLiteral("RAW 편집기 선택..."));
    ASSERT_TRUE(waitFor([&] { return topLevel(OpenWithChooserDialog::staticMetaObject) != nullptr; }));
    static_cast<QDialog*>(topLevel(OpenWithChooserDialog::staticMetaObject))->reject();

    // The dual viewer: the toolbar's dual-viewer button.
    row2->dualViewerButton()->click();
    ASSERT_TRUE(waitFor([&] { return visible(app.window.dualWindow()); }));
    row2->dualViewerButton()->click();
    ASSERT_TRUE(waitFor([&] { return app.window.dualWindow() == nullptr; }));

    // Quick Look: P.
    app.press(Qt::Key_P);
    ASSERT_TRUE(waitFor([&] { return topLevel(QuickLookPanel::staticMetaObject) != nullptr; }));
    app.press(Qt::Key_P);
    ASSERT_TRUE(waitFor([&] { return topLevel(QuickLookPanel::staticMetaObject) == nullptr; }));

    // The fullscreen screen: Ctrl+F, and Escape back.
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(app.window) == static_cast<QWidget*>(app.window.fullscreen()); }));
    QTest::keyClick(&app.window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(app.window) == static_cast<QWidget*>(app.window.browsing()); }));

    // G-Select's QR window: G opens the setup (signed in), its start begins the session, the
    // session's QR button shows the window.
    app.press(Qt::Key_G);
    GSelectSetupSheet* setup = nullptr;
    ASSERT_TRUE(waitFor([&] { return (setup = app.window.findChild<GSelectSetupSheet*>()) && setup->isVisible(); }));
    setup->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    GSelectService& gselect = GSelectService::shared();
    ASSERT_TRUE(waitFor([&] { return gselect.isActive(); }));
    auto* button = app.window.findChild<GSelectButton*>();
    ASSERT_TRUE(waitFor([&] { return button->qrButton()->isVisible(); }));
    button->qrButton()->click();
    ASSERT_TRUE(waitFor([&] { return visible(button->findChild<GSelectQRView*>()); }));
    button->findChild<GSelectQRView*>()->close();
    onNextPopup([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        box->accept();
        return true;
    });
    button->sessionButton()->click();
    ASSERT_TRUE(waitFor([&] { return !gselect.isActive(); }));

    // The start screen: the toolbar's home button; from there the tethering screen and the
    // file-sync popup.
    row1->startScreenButton()->click();
    ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(app.window) == app.window.startupScreen(); }));
    auto* start = qobject_cast<StartupView*>(app.window.startupScreen());
    ASSERT_NE(start, nullptr);
    start->findChild<QAbstractButton*>(QStringLiteral("tetheringCard"))->click();
    ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(app.window) == app.window.tetheringScreen(); }));
    app.window.tetheringScreen()->findChild<QAbstractButton*>(QStringLiteral("tetherBack"))->click();
    ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(app.window) == app.window.startupScreen(); }));
    start->findChild<QAbstractButton*>(QStringLiteral("fileSyncCard"))->click();
    ASSERT_TRUE(waitFor([&] { return visible(start->fileSyncPopup()); }));
    start->fileSyncPopup()->close();
}

// Every service of the sources ("…Service" types and namespaces) is used by some other part of
// the application: a service that only its own tests call is a feature nobody can reach.
TEST(EntryPointsSources, EveryServiceHasACallerInTheApplication) {
    const QDir src(QStringLiteral(KORVANEL_SOURCE_DIR));
    ASSERT_TRUE(src.exists()) << KORVANEL_SOURCE_DIR;
    QHash<QString, QString> sources;  // relative path -> text
    QDirIterator it(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) sources.insert(src.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll()));
    }
    QStringList services;
    for (auto i = sources.cbegin(); i != sources.cend(); ++i)
        if (i.key().endsWith(QStringLiteral("Service.h"))) services << QFileInfo(i.key()).completeBaseName();
    services.sort();
    ASSERT_GE(services.size(), 20);
    QStringList unused;
    for (const QString& name : services) {
        // A use: the name followed by "::", "." or "(" (a call, a static member, the object).
        const QRegularExpression use(QStringLiteral("\\b%1\\s*(::|\\.|\\()").arg(name));
        bool used = false;
        for (auto i = sources.cbegin(); i != sources.cend() && !used; ++i) {
            const QString base = QFileInfo(i.key()).completeBaseName();
            if (base == name) continue;  // its own header and implementation
            used = use.match(i.value()).hasMatch();
        }
        if (!used) unused << name;
    }
    EXPECT_TRUE(unused.isEmpty()) << "services without a caller: " << unused.join(", ").toStdString();
}
