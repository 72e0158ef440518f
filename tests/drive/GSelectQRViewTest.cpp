#include "drive/GSelectQRView.h"
#include "drive/QRCode.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>


#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPushButton>
#include <QToolButton>

namespace {

// Read back by zbar, a decoder independent of the encoder (OpenCV here is built without one).
QString decode(const QImage& image) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file)) return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-1"), file});
    if (!zbar.waitForFinished(10000)) return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(QRCodeTest, DecodesBackToTheLinkAtTenPixelsAModule) {
    REQUIRE_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(), "zbarimg (zbar-tools)");
    const QString link = QStringLiteral("https://viewer.example/?folder=1AbC_d-9&name=%EC%85%80%EB%A0%89%20A");
    const QImage image = QRCode::generate(link, 10);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 10, 0);
    EXPECT_EQ(decode(image), link);
    EXPECT_TRUE(QRCode::generate(QString()).isNull());
}

TEST(GSelectQRViewTest, ViewerAndFolderLinksShareOneChoice) {
    REQUIRE_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(), "zbarimg (zbar-tools)");
    const QString folder = QStringLiteral("https://drive.example/drive/folders/F1?usp=sharing");
    const QString viewer = QStringLiteral("https://viewer.example/?folder=F1&name=A");

    // Without a viewer link: no picker, the folder link is shown and encoded.
    GSelectQRView plain(folder, 3, QStringLiteral("A"), std::nullopt);
    EXPECT_EQ(plain.displayedLink(), folder);
    EXPECT_EQ(decode(plain.qrImage()), folder);
    EXPECT_TRUE(plain.findChildren<QPushButton*>().isEmpty());
    EXPECT_TRUE(plain.findChild<QLabel*>(QStringLiteral("explanation"))->text().startsWith(QStringLiteral("클라이언트 폰으로")));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("countLine"))->text(), QStringLiteral("3장 업로드됨"));

    GSelectQRView view(folder, 2, QStringLiteral("A"), viewer);
    EXPECT_EQ(decode(view.qrImage()), viewer);
    EXPECT_EQ(view.qrGenerations(), 1);
    const auto segments = view.findChildren<QPushButton*>();
    ASSERT_EQ(segments.size(), 2);
    segments[1]->click();  // "Drive 폴더"
    EXPECT_EQ(view.displayedLink(), folder);
    EXPECT_EQ(decode(view.qrImage()), folder);
    segments[0]->click();
    EXPECT_EQ(view.qrGenerations(), 3);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("explanation"))->text().startsWith(QStringLiteral("고객이 QR 스캔")));

    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    view.findChild<QToolButton*>(QStringLiteral("copyLink"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), viewer);
}

}  // namespace
