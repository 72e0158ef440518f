#include "drive/GSelectButton.h"
#include "drive/GSelectSetupSheet.h"

#include "DriveTestSupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

class GSelectWidgets : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("tok"));
        GSelectService::Prompts quiet;
        quiet.warn = [](const QString&, const QString&) {};
        quiet.summary = [](const QString&, const QString&, bool) { return false; };
        quiet.copyToClipboard = [](const QString&) {};
        service.setPromptsForTesting(quiet);
    }
    GSelectService service;
};

TEST_F(GSelectWidgets, SetupSheetStartsWithTheNameAsTyped) {
    service.setLoggedIn(true);
    GSelectSetupSheet sheet(service);
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("folderName"));
    auto* start = sheet.findChild<QPushButton*>(QStringLiteral("startButton"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Korvanel_\\d{8}_\\d{4}$")).match(field->text()).hasMatch());

    // Empty: the default name of the moment of the click.
    field->clear();
    start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isActive(); }, 10000));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Korvanel_\\d{8}_\\d{4}$")).match(service.sessionFolderName()).hasMatch());

    // Blanks go as typed, with the chosen files.
    field->setText(QStringLiteral("  "));
    for (QPushButton* b : sheet.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("RAW만")) b->click();
    start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isActive() && service.sessionFolderName() == QStringLiteral("  "); }, 10000));
    EXPECT_EQ(service.uploadType(), GSelectUploadType::rawOnly);

    // Disconnecting: asked first, then signed out, the start button off.
    sheet.confirmLogout = [] { return false; };
    sheet.requestLogout();
    EXPECT_TRUE(service.isLoggedIn());
    sheet.confirmLogout = [] { return true; };
    sheet.requestLogout();
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stored(KeychainService::accessTokenItem));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("loginState"))->text(), QStringLiteral("Google Drive 미연결"));
}

TEST_F(GSelectWidgets, ToolbarButtonFollowsTheSession) {
    GSelectButton button(service);
    button.show();
    EXPECT_TRUE(button.idleButton()->isVisible());
    EXPECT_FALSE(button.sessionButton()->isVisible());

    // Active before the link exists: the session button alone.
    server.addFault({"POST", "/permissions", 0, {}, {}, 1, -1, 500});
    service.startSession(QStringLiteral("A"), GSelectUploadType::jpgOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isActive(); }, 10000));
    EXPECT_TRUE(button.sessionButton()->isVisible());
    EXPECT_FALSE(button.copyButton()->isVisible());
    EXPECT_EQ(button.counterText(), QStringLiteral("0/0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.copyButton()->isVisible(); }, 10000));
    EXPECT_TRUE(button.qrButton()->isVisible());
    EXPECT_EQ(button.shareButton()->toolTip(), QStringLiteral("링크 공유"));
    QStringList entries;
    for (QAction* a : button.shareMenu()->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"링크 복사", "메일로 보내기", "브라우저에서 열기"}));

    // An upload on its way spins; a failure shows beside the counter.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.jpg")));
    f.open(QIODevice::WriteOnly);
    f.write("jpeg");
    f.close();
    server.addFault({"POST", "uploadType=multipart", 400, "{}", {}, 1, -1, 300});
    service.toggleGSelect(PhotoItem{.jpgURL = f.fileName()});
    const QList<QLabel*> parts = button.sessionParts();
    EXPECT_EQ(parts[0]->property("symbol").toString(), QStringLiteral("spinner"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.pendingUploads() == 0; }, 10000));
    // A green dot, "G", the cloud symbol and the counter; no text stands in for a symbol.
    EXPECT_EQ(parts[0]->property("symbol").toString(), QStringLiteral("dot"));
    EXPECT_TRUE(parts[0]->text().isEmpty());
    const QImage dot = parts[0]->pixmap().toImage();
    ASSERT_FALSE(dot.isNull());
    const QColor centre = dot.pixelColor(dot.width() / 2, dot.height() / 2);
    EXPECT_GT(centre.green(), 150);
    EXPECT_LT(centre.red(), 120);
    EXPECT_EQ(parts[1]->text(), QStringLiteral("G"));
    EXPECT_EQ(parts[2]->property("symbol").toString(), QStringLiteral("cloud.fill"));
    EXPECT_FALSE(parts[2]->pixmap().isNull());
    EXPECT_TRUE(parts[2]->text().isEmpty());
    EXPECT_EQ(parts[3]->text(), QStringLiteral("0/1 ⚠️1"));
    EXPECT_TRUE(button.sessionButton()->text().isEmpty());
    EXPECT_EQ(button.counterText(), QStringLiteral("0/1 ⚠️1"));
    EXPECT_EQ(button.sessionButton()->toolTip(), QStringLiteral("G셀렉: 0/1장 업로드 완료 | 클릭하여 종료"));

    button.copyButton()->click();
    EXPECT_TRUE(button.linkCopied());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.linkCopied(); }, 3000));

    button.sessionButton()->click();  // ends (no uploads pending: no question)
    EXPECT_FALSE(service.isActive());
    EXPECT_TRUE(button.idleButton()->isVisible());
    EXPECT_FALSE(button.copyButton()->isVisible());
}

}  // namespace
