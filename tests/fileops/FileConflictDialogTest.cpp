#include "fileops/FileConflictDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QList<FileConflict> conflicts(int files, int folders) {
    QList<FileConflict> list;
    for (int i = 0; i < folders; ++i) list.append({QString("/src/Folder%1").arg(i), QString("/dst/Folder%1").arg(i), true});
    for (int i = 0; i < files; ++i) list.append({QString("/src/IMG_%1.JPG").arg(i), QString("/dst/IMG_%1.JPG").arg(i), false});
    return list;
}

QStringList texts(const QWidget& w, const QString& objectName) {
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>(objectName)) out << l->text();
    return out;
}

TEST(FileConflictDialogTest, SevenConflictsShowFiveRowsAndTheRestCounted) {
    FileConflictDialog d(conflicts(6, 1));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("이름 충돌 처리"));
    EXPECT_EQ(d.size(), QSize(560, 360));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(texts(d, "conflictName").size(), 5);
    // Each row's symbol is a drawn folder or document, never an empty square.
    QStringList symbols;
    for (const QLabel* l : d.findChildren<QLabel*>())
        if (l->property("symbol").isValid()) {
            symbols << l->property("symbol").toString();
            EXPECT_FALSE(l->pixmap().isNull()) << symbols.last().toStdString();
        }
    EXPECT_EQ(symbols, (QStringList{"folder.fill", "doc.fill", "doc.fill", "doc.fill", "doc.fill"}));
    EXPECT_EQ(texts(d, "moreConflicts"), QStringList{QStringLiteral("… 외 2개")});
    EXPECT_EQ(texts(d, "summary"), QStringList{QStringLiteral("폴더 1개, 파일 6개가 이미 존재합니다.")});
    EXPECT_EQ(d.findChild<QPushButton*>("mergeButton")->text(), QStringLiteral("병합 / 덮어쓰기"));
    EXPECT_EQ(texts(d, "optionDescription")[1], QStringLiteral("같은 이름은 그대로 두고, 없는 것만 채우기 (폴더는 재귀 병합)"));
}

TEST(FileConflictDialogTest, OnlyFilesSpeakOfOverwriting) {
    FileConflictDialog d(conflicts(2, 0));
    EXPECT_TRUE(texts(d, "moreConflicts").isEmpty());
    EXPECT_EQ(texts(d, "summary"), QStringList{QStringLiteral("파일 2개가 이미 존재합니다.")});
    EXPECT_EQ(d.findChild<QPushButton*>("mergeButton")->text(), QStringLiteral("덮어쓰기"));
    EXPECT_EQ(texts(d, "optionName"), (QStringList{"덮어쓰기", "건너뛰기", "이름 변경"}));
    EXPECT_EQ(texts(d, "optionDescription"),
              (QStringList{"기존 파일을 새 걸로 대체", "같은 이름은 그대로 두고, 없는 것만 채우기", "복사본처럼 '_1' 접미사 자동 부여"}));
    EXPECT_EQ(FileConflictDialog::summaryText(conflicts(0, 3)), QStringLiteral("폴더 3개가 이미 존재합니다."));
}

TEST(FileConflictDialogTest, ButtonsAndKeysChoose) {
    const struct {
        const char* button;
        FileConflictStrategy expected;
    } clicks[] = {{"mergeButton", FileConflictStrategy::mergeOrOverwrite},
                  {"skipButton", FileConflictStrategy::skip},
                  {"renameButton", FileConflictStrategy::rename},
                  {"cancelButton", FileConflictStrategy::cancel}};
    for (const auto& c : clicks) {
        FileConflictDialog d(conflicts(1, 1));
        d.show();
        QTest::mouseClick(d.findChild<QPushButton*>(c.button), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible()) << c.button;
        EXPECT_EQ(d.choice(), c.expected) << c.button;
    }
    const struct {
        Qt::Key key;
        FileConflictStrategy expected;
    } keys[] = {{Qt::Key_Return, FileConflictStrategy::mergeOrOverwrite}, {Qt::Key_Escape, FileConflictStrategy::cancel}};
    for (const auto& k : keys) {
        FileConflictDialog d(conflicts(1, 0));
        d.show();
        QTest::keyClick(&d, k.key);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.choice(), k.expected);
    }
    FileConflictDialog closed(conflicts(1, 0));
    closed.show();
    closed.close();
    EXPECT_EQ(closed.choice(), FileConflictStrategy::cancel);
}

TEST(FileConflictDialogTest, PromptRunsTheDialogModallyOrTheInstalledPrompt) {
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<FileConflictDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->findChild<QPushButton*>("renameButton"), Qt::LeftButton);
    });
    EXPECT_EQ(FileConflictResolver::promptUser(conflicts(1, 0)), FileConflictStrategy::rename);

    int asked = 0;
    FileConflictResolver::setPromptForTesting([&](const QList<FileConflict>& c) {
        asked = int(c.size());
        return FileConflictStrategy::skip;
    });
    EXPECT_EQ(FileConflictResolver::promptUser(conflicts(2, 1)), FileConflictStrategy::skip);
    EXPECT_EQ(asked, 3);
    FileConflictResolver::setPromptForTesting({});
}

} // namespace
