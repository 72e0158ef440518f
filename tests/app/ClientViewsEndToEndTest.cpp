// The client-selection views in the composed application: the client's pen drawings, imported
// from the viewer's file, drawn over the preview and switched by F; the session list and the proxy
// setup opened from the client menu and closed again.
#include "ComposedApp.h"
#include "app/SheetRegistry.h"
#include "client-selection/ClientPenOverlayView.h"
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSessionListView.h"
#include "client-selection/ProxySetupSheet.h"
#include "grid/GridCellRules.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

QAction* menuEntry(ComposedApp& app, const QString& text) {
    for (QAction* a : app.window.findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

template <typename T>
T* openSheetClientViews(ComposedApp& app) {
    T* sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        sheet = qobject_cast<T*>(app.window.sheets().currentDialog());
        return sheet && sheet->isVisible();
    }, 5000));
    return sheet;
}

// The client's file imported as a person does: 셀렉 → 셀렉 가져오기..., the file picked (the
// window's file chooser answers with it); the result alert's text, the alert closed with its button.
QString importFromMenu(ComposedApp& app, const QString& file) {
    app.window.chooseSelectionFile = [file] { return std::optional<QString>(file); };
    EXPECT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("셀렉"), QStringLiteral("셀렉 가져오기...")));
    QMessageBox* box = nullptr;
    // A file of many megabytes is read on a worker, which a machine busy on every core starves.
    if (!QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(app.window.sheets().currentDialog())) != nullptr; }, 120000))
        return {};
    const QString result = box->informativeText();
    QAbstractButton* ok = ShellTest::buttonWithText(box, QStringLiteral("확인"));
    EXPECT_NE(ok, nullptr);
    if (ok) ok->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.window.sheets().currentDialog() == nullptr; }, 30000));
    return result;
}

bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }

}  // namespace

TEST(ClientViewsRoad, ClientPenDrawingsFromTheViewerFileShowOverThePreviewAndFToggles) {
    QTemporaryDir dir;
    for (int i = 1; i <= 3; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1200, 800);
        spec.content = Fixtures::Content::solid;
        spec.color = QColor(235, 235, 235);
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    }
    ComposedApp app(dir.path(), 3, QSize(1440, 900));
    PhotoStore& store = app.store();
    ASSERT_TRUE(store.showClientPenOverlay.get());

    // The client's file as the hosted viewer returns it: a blue line across the focused photo.
    const QString focusedName = QFileInfo(store.selectedPhoto()->jpgURL).fileName();
    QTemporaryDir feedback;
    const QString file = feedback.filePath(QStringLiteral("selection.korvanel"));
    ASSERT_TRUE(Fixtures::writeText(file, QStringLiteral(R"({"clientName":"박지은","photos":[{"originalFilename":"%1","selected":true,)"
                                                         R"("penDrawings":[{"color":"#0000FF","width":8,"paths":[{"x":0.1,"y":0.5},{"x":0.9,"y":0.5}]},)"
                                                         R"({"color":"#12ZZ34","points":[[0.5,0.2],[0.5,0.3]]}]}]})")
                                              .arg(focusedName)
                                              .toUtf8()));
    EXPECT_EQ(importFromMenu(app, file), QStringLiteral("매칭 성공: 1장"));
    QTRY_VERIFY(store.selectedPhoto()->clientPenDrawingsJSON.has_value());
    EXPECT_TRUE(GridCellRules::hasClientMarks(*store.selectedPhoto()));

    // The preview lays the real overlay on the photo as drawn.
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ClientPenOverlayView* overlay = nullptr;
    QTRY_VERIFY((overlay = qobject_cast<ClientPenOverlayView*>(preview->clientPenOverlay())) != nullptr);
    QTRY_VERIFY(overlay->isVisible());
    ASSERT_EQ(overlay->parsedDrawings().size(), 2);
    EXPECT_EQ(overlay->parsedDrawings()[1].color, QColor(0, 0, 0x12));  // digits read up to the first non-digit
    EXPECT_EQ(overlay->imageSize(), QSize(1000, 1000));
    const QRect shown = preview->viewState().imageRect().translated(QPointF(preview->imageArea().topLeft())).toAlignedRect();
    EXPECT_EQ(overlay->geometry(), shown);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The line is on screen across the photo's middle.
    QImage screen;
    const QPoint middle = overlay->mapTo(&app.window, QPoint(overlay->width() / 2, overlay->height() / 2));
    QTest::qWaitFor([&] {
        screen = app.window.grab().toImage();
        return isBlue(screen.pixel(middle * screen.devicePixelRatio()));
    }, 5000);
    const QPoint left = overlay->mapTo(&app.window, QPoint(overlay->width() * 15 / 100, overlay->height() / 2));
    const qreal dpr = screen.devicePixelRatio();
    EXPECT_TRUE(isBlue(screen.pixel(middle * dpr))) << QColor(screen.pixel(middle * dpr)).name().toStdString();
    EXPECT_TRUE(isBlue(screen.pixel(left * dpr)));
    const QPoint above = overlay->mapTo(&app.window, QPoint(overlay->width() / 2, overlay->height() / 2 - 20));
    EXPECT_FALSE(isBlue(screen.pixel(above * dpr)));
    ShellTest::shoot(&app.window, QStringLiteral("client-pen-overlay"));

    // F hides the drawings and says so; F again shows them.
    app.press(Qt::Key_F);
    EXPECT_FALSE(store.showClientPenOverlay.get());
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("✏️ 고객 펜 숨김"));
    QTRY_VERIFY(preview->clientPenOverlay() == nullptr);
    app.press(Qt::Key_F);
    EXPECT_TRUE(store.showClientPenOverlay.get());
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("✏️ 고객 펜 표시"));
    QTRY_VERIFY(qobject_cast<ClientPenOverlayView*>(preview->clientPenOverlay()) != nullptr);

    // A photo without drawings has no overlay.
    app.press(Qt::Key_Right);
    QTRY_VERIFY(!store.selectedPhoto()->clientPenDrawingsJSON.has_value());
    QTRY_VERIFY(preview->clientPenOverlay() == nullptr);
}

// A drawing at every cap (12 strokes of 20,000 scattered points, 50 points wide), as anyone with
// access to the shared feedback folder could leave: it is drawn in the client's colour and the
// window goes on answering keys.
TEST(ClientViewsRoad, AWorstCaseClientDrawingIsBoundedAndTheKeysGoOn) {
    QTemporaryDir dir;
    for (int i = 1; i <= 2; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1200, 800);
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    }
    ComposedApp app(dir.path(), 2, QSize(1440, 900));
    PhotoStore& store = app.store();
    const QString focusedName = QFileInfo(store.selectedPhoto()->jpgURL).fileName();
    const QString drawing = Fixtures::scribbleDrawing(12, 20000, 50, QStringLiteral("#FF000080"));
    QTemporaryDir feedback;
    const QString file = feedback.filePath(QStringLiteral("selection.korvanel"));
    ASSERT_TRUE(Fixtures::writeText(file, QStringLiteral(R"({"clientName":"K","photos":[{"originalFilename":"%1","selected":true,"penDrawings":%2}]})")
                                              .arg(focusedName, drawing)
                                              .toUtf8()));
    EXPECT_EQ(importFromMenu(app, file), QStringLiteral("매칭 성공: 1장"));

    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ClientPenOverlayView* overlay = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((overlay = qobject_cast<ClientPenOverlayView*>(preview->clientPenOverlay())) != nullptr, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 30000);
    const QImage first = app.window.grab().toImage();
    // Drawn in the client's colour where the strokes are.
    int tinted = 0;
    for (int y = 0; y < overlay->height(); y += 16)
        for (int x = 0; x < overlay->width(); x += 16) {
            const QColor c = first.pixelColor(overlay->mapTo(&app.window, QPoint(x, y)) * first.devicePixelRatio());
            if (c.red() > c.green() + 60) ++tinted;
        }
    EXPECT_GT(tinted, 0);
    // Keys still move the focus.
    const QUuid before = store.selectedPhotoID().value();
    app.press(Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(store.selectedPhotoID() != before, 30000);
}

// A later file whose drawing is over the size cap does not wipe the drawing on screen: the photo
// keeps it, and the import's result says which drawing was not taken and why.
TEST(ClientViewsRoad, ADrawingOverTheCapKeepsTheOneShownAndIsSaid) {
    QTemporaryDir dir;
    for (int i = 1; i <= 2; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1200, 800);
        spec.content = Fixtures::Content::solid;
        spec.color = QColor(235, 235, 235);
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    }
    ComposedApp app(dir.path(), 2, QSize(1440, 900));
    PhotoStore& store = app.store();
    const QString focusedName = QFileInfo(store.selectedPhoto()->jpgURL).fileName();
    QTemporaryDir feedback;
    const QString first = feedback.filePath(QStringLiteral("first.korvanel"));
    ASSERT_TRUE(Fixtures::writeText(first, QStringLiteral(R"({"clientName":"K","photos":[{"originalFilename":"%1","selected":true,)"
                                                          R"("penDrawings":[{"color":"#0000FF","width":8,"points":[[0.1,0.5],[0.9,0.5]]}]}]})")
                                               .arg(focusedName)
                                               .toUtf8()));
    EXPECT_EQ(importFromMenu(app, first), QStringLiteral("매칭 성공: 1장"));
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ClientPenOverlayView* overlay = nullptr;
    QTRY_VERIFY((overlay = qobject_cast<ClientPenOverlayView*>(preview->clientPenOverlay())) != nullptr && overlay->isVisible());
    const QString kept = overlay->penDrawingsJSON();

    // One stroke of points past the cap (about 9 MB of text).
    QByteArray huge = R"({"clientName":"K","photos":[{"originalFilename":")" + focusedName.toUtf8() +
                      R"(","selected":true,"penDrawings":[{"color":"#FF0000","points":[)";
    huge += QByteArray("[0.5,0.5],").repeated(900000);
    huge += "[0.5,0.6]]}]}]}";
    const QString second = feedback.filePath(QStringLiteral("second.korvanel"));
    ASSERT_TRUE(Fixtures::writeText(second, huge));
    EXPECT_EQ(importFromMenu(app, second),
              QStringLiteral("매칭 성공: 1장\n\n펜 그림이 너무 커서 가져오지 않았습니다 (최대 8MB): 1장\n") + focusedName);
    EXPECT_EQ(store.selectedPhoto()->clientPenDrawingsJSON.value_or(QString()), kept);
    QTRY_VERIFY((overlay = qobject_cast<ClientPenOverlayView*>(preview->clientPenOverlay())) != nullptr && overlay->isVisible());
    EXPECT_EQ(overlay->parsedDrawings().size(), 1);
}

TEST(ClientViewsRoad, SessionListAndProxySetupFromTheClientMenu) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObject(QStringLiteral("cs_appsScriptProxyURL"));
    QList<ClientSession> history;
    const QStringList names{QStringLiteral("제주 웨딩 본식"), QStringLiteral("Studio Profile"), QStringLiteral("Busan Snap")};
    const QStringList clients{QStringLiteral("김민수"), QStringLiteral("Lee"), QString()};
    for (int i = 0; i < 3; ++i) {
        ClientSession s;
        s.id = QUuid::createUuid();
        s.sessionName = names[i];
        s.clientName = clients[i];
        s.driveFolderID = QStringLiteral("folder%1").arg(i);
        s.viewerURL = QStringLiteral("https://viewer.example/?session=folder%1&name=%2&client=%3&manifest=m%1"
                                     "&proxy=https%3A%2F%2Fproxy.example.dev")
                          .arg(i)
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(names[i])), QString::fromLatin1(QUrl::toPercentEncoding(clients[i])));
        s.uploadedCount = 14 - i;
        s.selectionLimit = i == 0 ? 15 : 0;
        s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-(i * 3 + 1) * 3600 * (i == 2 ? 24 : 1));
        if (i == 0) s.feedbackSelectedCount = 12;
        history << s;
    }
    ClientSessionHistory::store(defaults, history);

    ComposedApp app(QString(), 0, QSize(1440, 900));
    ClientSelectService& service = ClientSelectService::shared();
    const ClientSelectService::Hooks standard = service.hooks();
    QList<QUrl> opened;
    ClientSelectService::Hooks hooks = standard;
    hooks.openURL = [&](const QUrl& u) { opened << u; };
    service.setHooksForTesting(hooks);

    // "내 세션 목록" opens the list on the stored history.
    QAction* listEntry = menuEntry(app, QStringLiteral("내 세션 목록"));
    ASSERT_NE(listEntry, nullptr);
    listEntry->trigger();
    EXPECT_TRUE(service.showSessionList());
    auto* list = openSheetClientViews<ClientSessionListView>(app);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->filteredSessions().size(), 3);
    EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("sessionCount"))->text(), QStringLiteral("총 3개 세션"));
    EXPECT_EQ(list->filteredSessions().first().id, history[0].id);
    // The newest session's card, found by the name it shows.
    QPushButton* openViewer = nullptr;
    for (QLabel* l : list->findChildren<QLabel*>(QStringLiteral("sessionName")))
        for (QWidget* w = l; w && !openViewer && l->text() == history[0].sessionName; w = w->parentWidget())
            openViewer = w->findChild<QPushButton*>(QStringLiteral("openViewer"));
    ASSERT_TRUE(openViewer && openViewer->isVisible());
    openViewer->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(history[0].viewerURL));
    ShellTest::shoot(list, QStringLiteral("client-session-list"));
    list->findChild<QPushButton*>(QStringLiteral("close"))->click();
    QTRY_VERIFY(!service.showSessionList());
    QTRY_VERIFY(app.window.sheets().currentDialog() == nullptr);

    // "Apps Script 프록시 설정" opens the proxy sheet; Save stores the address and closes it.
    QAction* proxyEntry = menuEntry(app, QStringLiteral("Apps Script 프록시 설정"));
    ASSERT_NE(proxyEntry, nullptr);
    proxyEntry->trigger();
    auto* proxy = openSheetClientViews<ClientProxySetupView>(app);
    ASSERT_NE(proxy, nullptr);
    // Titled as the menu item that opened it.
    EXPECT_EQ(proxy->window()->windowTitle(), QStringLiteral("Apps Script 프록시 설정"));
    proxy->findChild<QPushButton*>(QStringLiteral("advancedToggle"))->click();
    // The code button reads "코드 보기" from the start, is there to be clicked, and shows the code.
    auto* showCode = proxy->findChild<QPushButton*>(QStringLiteral("showCode"));
    QTRY_VERIFY(showCode->isVisible());
    EXPECT_EQ(showCode->text(), QStringLiteral("코드 보기"));
    EXPECT_GT(showCode->width(), showCode->fontMetrics().horizontalAdvance(QStringLiteral("코드")));
    QTest::mouseClick(showCode, Qt::LeftButton, {}, showCode->rect().center());
    EXPECT_TRUE(proxy->findChild<QLabel*>(QStringLiteral("workerCode"))->isVisible());
    EXPECT_EQ(showCode->text(), QStringLiteral("코드 숨기기"));
    proxy->findChild<QLineEdit*>(QStringLiteral("proxyURL"))->setText(QStringLiteral(" https://korvanel-proxy.studio.workers.dev "));
    ShellTest::shoot(proxy, QStringLiteral("client-proxy-setup"));
    proxy->findChild<QPushButton*>(QStringLiteral("save"))->click();
    QTRY_VERIFY(!service.showProxySetup());
    EXPECT_EQ(defaults.string(QStringLiteral("cs_appsScriptProxyURL")), QStringLiteral("https://korvanel-proxy.studio.workers.dev"));
    EXPECT_EQ(ClientSelectService::effectiveProxyURL(), QStringLiteral("https://korvanel-proxy.studio.workers.dev"));

    service.setHooksForTesting(standard);
    defaults.removeObject(QStringLiteral("cs_appsScriptProxyURL"));
}
