#include "selection/KorvanelImportResultSheet.h"

#include "selection/KorvanelImportResult.h"
#include "selection/SelectionFixture.h"

#include "model/Icons.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {

QMap<QString, QString> cardValues(const QWidget& sheet) {
    QMap<QString, QString> out;
    for (QWidget* card : sheet.findChildren<QWidget*>(QStringLiteral("statCard")))
        out.insert(card->property("title").toString(), card->findChild<QLabel*>(QStringLiteral("value"))->text());
    return out;
}

// A client comment of 200,000 characters without a space: the sheet shows its start, says how
// long it is, and stays as wide as the sheet.
TEST(KorvanelImportResultSheetTest, AHugeCommentIsShownInPartAndWraps) {
    SelectionFixture fx;
    PhotoStore& store = fx.make();
    auto result = std::make_shared<KorvanelImportResult>();
    result->totalInFile = 1;
    result->commentsCount = 1;
    result->commentDetails = {{QStringLiteral("IMG_1"), {QString(200000, QLatin1Char('x'))}}};
    store.lastImportResult = result;
    KorvanelImportResultSheet sheet(store);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto comments = sheet.findChildren<QLabel*>(QStringLiteral("comment"));
    ASSERT_EQ(comments.size(), 1);
    QString shown = comments[0]->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" … (200000자 중 2000자 표시)"))) << shown.right(40).toStdString();
    shown.remove(QChar(0x200B));
    EXPECT_TRUE(shown.startsWith(QString(2000, QLatin1Char('x')) + QStringLiteral(" …")));
    auto* scroll = sheet.findChild<QScrollArea*>(QStringLiteral("resultScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->width(), sheet.width());
    EXPECT_LE(comments[0]->width(), sheet.width());
}

TEST(KorvanelImportResultSheetTest, WithoutResultSaysSoAndCloses) {
    SelectionFixture fx;
    PhotoStore& store = fx.make();
    store.showKorvanelImportSheet = true;
    KorvanelImportResultSheet sheet(store);
    sheet.show();
    auto* empty = sheet.findChild<QLabel*>(QStringLiteral("emptyText"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("가져오기 결과가 없습니다"));
    EXPECT_TRUE(cardValues(sheet).isEmpty());
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_FALSE(store.showKorvanelImportSheet);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(KorvanelImportResultSheetTest, ShowsCountsCommentsAndUnmatchedNames) {
    SelectionFixture fx;
    PhotoStore& store = fx.make();
    auto result = std::make_shared<KorvanelImportResult>();
    result->totalInFile = 303;
    result->matched = {{QStringLiteral("IMG_1"), 3, true}, {QStringLiteral("IMG_2"), 0, false},
                       {QStringLiteral("IMG_3"), 5, true}};
    for (int i = 0; i < 300; ++i) result->unmatched << QStringLiteral("MISS_%1").arg(i);
    result->commentsCount = 4;  // one entry, two comments, two photos of that name
    result->commentDetails = {{QStringLiteral("IMG_1"), {QStringLiteral("<b>bold?</b>"), QStringLiteral("two")}}};
    result->sourceFolderName = QStringLiteral("웨딩");
    store.lastImportResult = result;
    store.showKorvanelImportSheet = true;

    KorvanelImportResultSheet sheet(store);
    sheet.show();
    const auto cards = cardValues(sheet);
    EXPECT_EQ(cards.value(QStringLiteral("전체")), QStringLiteral("303"));
    EXPECT_EQ(cards.value(QStringLiteral("매칭")), QStringLiteral("3"));
    EXPECT_EQ(cards.value(QStringLiteral("미매칭")), QStringLiteral("300"));
    EXPECT_EQ(cards.value(QStringLiteral("SP 셀렉")), QStringLiteral("2"));
    EXPECT_EQ(cards.value(QStringLiteral("코멘트")), QStringLiteral("4"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("folderName"))->text(), QStringLiteral("웨딩"));
    EXPECT_EQ(sheet.findChildren<QLabel*>(QStringLiteral("commentFile")).size(), 1);
    const auto comments = sheet.findChildren<QLabel*>(QStringLiteral("comment"));
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0]->textFormat(), Qt::PlainText);
    // The header, folder and comment symbols are bundled drawings of these names.
    QStringList symbols;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (const QString symbol = label->property("symbol").toString(); !symbol.isEmpty()) {
            symbols << symbol;
            EXPECT_TRUE(Icons::has(symbol) && !label->pixmap().isNull()) << symbol.toStdString();
        }
    EXPECT_EQ(symbols, QStringList({"square.and.arrow.down.fill", "folder.fill", "bubble.left.fill"}));

    auto* toggle = sheet.findChild<QToolButton*>(QStringLiteral("unmatchedToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("미매칭 파일 (300)"));
    auto* list = sheet.findChild<QWidget*>(QStringLiteral("unmatchedList"));
    EXPECT_FALSE(list->isVisible());
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->findChildren<QLabel*>().size(), 300);
    EXPECT_LE(sheet.findChild<QScrollArea*>(QStringLiteral("resultScroll"))->height(), 400);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(store.showKorvanelImportSheet);
    EXPECT_EQ(store.lastImportResult, result);  // closing keeps the result
}

TEST(KorvanelImportResultSheetTest, NoFolderLineNoCommentsNoUnmatchedGroup) {
    SelectionFixture fx;
    PhotoStore& store = fx.make();
    auto result = std::make_shared<KorvanelImportResult>();
    result->totalInFile = 1;
    result->matched = {{QStringLiteral("a"), 1, false}};
    store.lastImportResult = result;
    KorvanelImportResultSheet sheet(store);
    sheet.show();
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("folderRow")));
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("commentSection")));
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("unmatchedToggle")));
    EXPECT_EQ(cardValues(sheet).value(QStringLiteral("미매칭")), QStringLiteral("0"));
    EXPECT_EQ(cardValues(sheet).value(QStringLiteral("코멘트")), QStringLiteral("0"));
}

} // namespace
