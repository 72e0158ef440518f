// The contact-sheet sheet's rules on a store filled by hand, driven through its controls.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "batch/ContactSheetView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

QAbstractButton* buttonContactSheetView(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QList<PhotoItem> photos(const QString& folder, int n) {
    QList<PhotoItem> list;
    PhotoItem sub;
    sub.jpgURL = folder + "/sub";
    sub.isFolder = true;
    list.append(sub);
    for (int i = 0; i < n; ++i) {
        PhotoItem p;
        p.jpgURL = folder + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 3, 10, QLatin1Char('0'));
        list.append(p);
    }
    return list;
}

struct ContactSheetViewSheet {
    PhotoStore store;
    QWidget host;
    ContactSheetView* view = nullptr;
    QStringList revealed;
    void open() {
        host.resize(1000, 700);
        view = new ContactSheetView(store, [this](const QString& f) { revealed << f; }, &host);
        view->setAttribute(Qt::WA_DeleteOnClose);
        host.show();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
};

}  // namespace

TEST(ContactSheetView, TargetsTitleSummaryAndProposedName) {
    ContactSheetViewSheet s;
    s.store.photos = photos("/Photos/Wedding", 45);
    s.open();
    const auto summary = [&] { return s.view->findChild<QLabel*>("summary")->text(); };
    // Nothing selected: every photo of the folder.
    EXPECT_EQ(s.view->targetPhotos().size(), 45);
    EXPECT_EQ(summary(), QStringLiteral("45장 → 3페이지"));
    s.view->findChild<QSpinBox*>("columnsStepper")->setValue(99);
    s.view->findChild<QSpinBox*>("rowsStepper")->setValue(99);
    EXPECT_EQ(s.view->buildOptions().columns, 8);
    EXPECT_EQ(s.view->buildOptions().rows, 10);
    EXPECT_EQ(summary(), QStringLiteral("45장 → 1페이지"));
    s.view->findChild<QSpinBox*>("columnsStepper")->setValue(0);
    EXPECT_EQ(s.view->buildOptions().columns, 2);
    // No folder open.
    EXPECT_EQ(s.view->headerText(), QStringLiteral("Korvanel Contact Sheet"));
    EXPECT_EQ(s.view->proposedFileName(), QStringLiteral("ContactSheet.pdf"));
    // The window's filters leave the printed photos as they are.
    {
        QList<PhotoItem> list = s.store.photos();
        for (int i = 1; i <= 9; ++i) list[i].rating = 3;
        s.store.photos = list;
    }
    s.store.minimumRatingFilter = 3;
    EXPECT_EQ(s.view->targetPhotos().size(), 45);
    EXPECT_EQ(summary(), QStringLiteral("45장 → 3페이지"));
    s.store.minimumRatingFilter = 0;

    // The selection is printed only when it holds two or more photos: a focused photo alone, or
    // folders alone, print the whole folder.
    QList<QUuid> ids;
    for (const PhotoItem& p : s.store.photos()) ids.append(p.id);
    struct Case {
        QSet<QUuid> selected;
        QString summary;
    };
    const Case cases[] = {
        {{ids[5]}, QStringLiteral("45장 → 3페이지")},
        {{ids[0]}, QStringLiteral("45장 → 3페이지")},  // the folder row
        {{ids[31], ids[4], ids[18]}, QStringLiteral("3장 → 1페이지")},
    };
    for (const Case& c : cases) {
        s.view->close();
        s.store.selectedPhotoIDs = c.selected;
        s.open();
        EXPECT_EQ(summary(), c.summary);
    }
    // Selected photos print in list order.
    const QList<PhotoItem> chosen = s.view->targetPhotos();
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ((QList<QUuid>{chosen[0].id, chosen[1].id, chosen[2].id}), (QList<QUuid>{ids[4], ids[18], ids[31]}));
    EXPECT_TRUE(s.view->findChildren<QComboBox*>().size() == 1) << "only the paper picker";

    // Paper and texts reach the options as typed.
    s.view->findChild<QComboBox*>("paperPicker")->setCurrentIndex(1);
    s.view->findChild<QLineEdit*>("titleField")->setText(QString());
    s.view->findChild<QLineEdit*>("footerField")->setText(QStringLiteral(" 작가 "));
    const ContactSheetService::Options o = s.view->buildOptions();
    EXPECT_EQ(o.pageSize, QSizeF(842, 595));
    EXPECT_TRUE(o.headerText.isEmpty());
    EXPECT_EQ(o.footerText, QStringLiteral(" 작가 "));
    EXPECT_EQ(s.view->findChild<QWidget*>("pageMock")->height(), 8 + 142);  // 141.3 high paper

    // Escape alone leaves the sheet open.
    QTest::keyClick(s.view, Qt::Key_Escape);
    EXPECT_TRUE(s.view->isVisible());
}

TEST(ContactSheetView, TitleFromTheFolderAndASaveStartedBeforeClosingStillSaves) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/IMG_001.JPG", {.size = {90, 60}}));
    ContactSheetViewSheet s;
    s.store.photos = photos(folder, 1);
    s.store.folderURL = folder;
    s.open();
    EXPECT_EQ(s.view->headerText(), QStringLiteral("Shoot"));
    EXPECT_EQ(s.view->proposedFileName(), QStringLiteral("Shoot.pdf"));

    buttonContactSheetView(s.view, "미리보기")->click();
    EXPECT_TRUE(s.view->isGenerating());
    EXPECT_FALSE(buttonContactSheetView(s.view, "미리보기")->isEnabled());
    // The preview pane shows the sheet's one page.
    const auto shownPages = [&] {
        auto* pages = s.view->findChild<PdfDocumentView*>();
        return pages && pages->document() ? pages->document()->pageCount() : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPages() == 1; }, 15000));
    EXPECT_TRUE(buttonContactSheetView(s.view, "미리보기")->isEnabled());

    // Saving over an existing file replaces it; the sheet closes before the PDF is ready.
    const QString target = dir.filePath("Shoot.pdf");
    ASSERT_TRUE(Fixtures::writeText(target, "old"));
    s.view->findChild<QAbstractButton*>("saveButton")->click();
    s.view->close();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = s.host.findChild<QFileDialog*>("contactSheetSavePanel")); }, 15000));
    panel->setOption(QFileDialog::DontConfirmOverwrite, true);
    panel->setDirectory(dir.path());
    panel->findChild<QLineEdit*>("fileNameEdit")->setText("Shoot.pdf");
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.store.toastMessage() == QStringLiteral("PDF 저장 완료 → Shoot.pdf"); }, 5000));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF"));
    EXPECT_EQ(s.revealed, QStringList{target});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Shoot.pdf"});  // no temporary left
}
