// The setup sheet's rules as tables, and its form, scope, limit and faces driven through the
// real widgets over a store (no network: the service is never started here).
#include "client-selection/ClientSelectSetupView.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

TEST(ClientSelectSheetRules, LimitEntry) {
    const QList<QPair<QString, std::optional<int>>> cases{
        {" 15 ", 15},        {"\t15\t", 15},       {"+7", 7},          {"0", 0},
        {"-3", std::nullopt}, {"1.5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"  ", std::nullopt}, {"+", std::nullopt},   {"1 5", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"15\n", std::nullopt}, {"-0", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ClientSelectSetupView::parseLimitEntry(text), expected) << text.toStdString();
}

TEST(ClientSelectSheetRules, NamesAndProgress) {
    const QDate may3(2026, 5, 3);
    EXPECT_EQ(ClientSelectSetupView::defaultSessionName(QStringLiteral("/photos/Wedding"), may3), QStringLiteral("Wedding_20260503"));
    EXPECT_EQ(ClientSelectSetupView::defaultSessionName(QStringLiteral("/photos/Wedding/"), may3), QStringLiteral("Wedding_20260503"));
    EXPECT_EQ(ClientSelectSetupView::defaultSessionName(std::nullopt, may3), QStringLiteral("Korvanel_20260503"));
    EXPECT_EQ(ClientSelectSetupView::limitText(0), QStringLiteral("무제한"));
    EXPECT_EQ(ClientSelectSetupView::limitText(15), QStringLiteral("15장"));
    EXPECT_EQ(ClientSelectSetupView::uploadProgress(1, 0), 0.0);
    EXPECT_NEAR(ClientSelectSetupView::uploadProgress(1, 3), 1.0 / 3, 1e-9);
    for (const auto& [speed, title] : QList<QPair<QString, QString>>{{"원본 ZIP 생성 중...", "원본 ZIP 처리 중..."},
                                                                     {"원본 ZIP 업로드 중...", "원본 ZIP 처리 중..."},
                                                                     {"zip", "업로드 중..."},
                                                                     {"1.0 MB/s · 남은 시간: 4초", "업로드 중..."}})
        EXPECT_EQ(ClientSelectSetupView::progressTitle(speed), title);
    UploadProgressRing ring;
    ring.setProgress(1, 3);
    EXPECT_EQ(ring.countText(), QStringLiteral("1/3"));
    EXPECT_EQ(ring.percentText(), QStringLiteral("33%"));
}

class SetupSheet : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeObject(QStringLiteral("cs_customSelectionPresets"));
        QList<PhotoItem> list;
        list << PhotoItem{.jpgURL = QStringLiteral("/shoot/sub"), .isFolder = true};
        for (int i = 0; i < 4; ++i) list << PhotoItem{.jpgURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i)};
        store.photos = list;
        store.folderURL = QStringLiteral("/shoot");
    }
    QUuid idOf(int i) { return store.photos->at(i).id; }
    template <class T>
    T* find(ClientSelectSetupView& sheet, const char* name) {
        T* w = sheet.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    PhotoStore store;
    ClientSelectService service;
};

TEST_F(SetupSheet, ScopeCountsOnlyShownSelectedPhotos) {
    // One photo and the folder row selected: the choice stays off.
    store.selectedPhotoIDs = QSet<QUuid>{idOf(0), idOf(1)};
    {
        ClientSelectSetupView sheet(service, store);
        EXPECT_EQ(sheet.photoCount(), 4);
        EXPECT_EQ(sheet.selectedCount(), 1);
        EXPECT_FALSE(sheet.uploadOnlySelected());
        EXPECT_FALSE(find<QPushButton>(sheet, "scopeSelected")->isEnabled());
        EXPECT_EQ(find<QLabel>(sheet, "summaryCount")->text(), QStringLiteral("4장"));
        EXPECT_EQ(sheet.photosToUpload().size(), 4);
    }
    // Two photos: on by default, and the start takes them in list order.
    store.selectedPhotoIDs = QSet<QUuid>{idOf(4), idOf(2), idOf(0)};
    ClientSelectSetupView sheet(service, store);
    EXPECT_TRUE(sheet.uploadOnlySelected());
    EXPECT_TRUE(find<QPushButton>(sheet, "scopeSelected")->isEnabled());
    const QList<PhotoItem> photos = sheet.photosToUpload();
    ASSERT_EQ(photos.size(), 2);
    EXPECT_EQ(photos[0].id, idOf(2));
    EXPECT_EQ(photos[1].id, idOf(4));
    find<QPushButton>(sheet, "scopeAll")->click();
    EXPECT_EQ(sheet.photosToUpload().size(), 4);
    EXPECT_TRUE(sheet.findChild<QLineEdit*>(QStringLiteral("sessionName"))->text().startsWith(QStringLiteral("shoot_")));
}

TEST_F(SetupSheet, LimitChipsEntryAndPresets) {
    service.setSelectionLimit(30);
    ClientSelectSetupView sheet(service, store);
    sheet.show();
    auto* field = find<QLineEdit>(sheet, "limitInput");
    auto* header = find<QLabel>(sheet, "limitText");
    auto* save = find<QPushButton>(sheet, "savePresetButton");
    EXPECT_EQ(field->text(), QStringLiteral("30"));
    EXPECT_EQ(header->text(), QStringLiteral("30장"));
    EXPECT_FALSE(save->isEnabled());

    field->clear();
    QTest::keyClicks(field, QStringLiteral(" 15 "));
    EXPECT_EQ(sheet.selectionLimit(), 15);
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClicks(field, QStringLiteral("x"));  // " 15 x": the limit stays
    EXPECT_EQ(sheet.selectionLimit(), 15);
    save->click();
    EXPECT_EQ(sheet.customPresets(), QList<int>{15});
    EXPECT_EQ(service.selectionLimit(), 15);
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.findChild<QPushButton*>(QStringLiteral("preset_15")) != nullptr; }, 5000));

    sheet.findChild<QPushButton*>(QStringLiteral("preset_0"))->click();
    EXPECT_EQ(header->text(), QStringLiteral("무제한"));
    EXPECT_TRUE(field->text().isEmpty());
    sheet.findChild<QPushButton*>(QStringLiteral("preset_20"))->click();
    EXPECT_EQ(field->text(), QStringLiteral("20"));

    // Removing the chip of the current limit keeps the limit and the text.
    sheet.setLimitFromChip(15);
    sheet.findChild<QPushButton*>(QStringLiteral("removePreset_15"))->click();
    EXPECT_TRUE(sheet.customPresets().isEmpty());
    EXPECT_EQ(sheet.selectionLimit(), 15);
    EXPECT_EQ(field->text(), QStringLiteral("15"));

    // The whole form, for a look.
    store.selectedPhotoIDs = QSet<QUuid>{idOf(1), idOf(2)};
    sheet.saveCurrentPreset();
    QWidget* form = sheet.findChild<QWidget*>(QStringLiteral("setupForm"));
    ASSERT_NE(form, nullptr);
    QPushButton* chip = nullptr;
    // A chip that wraps to a new row is not cut off (once the rebuilt rows are laid out).
    const auto chipInside = [&] {
        chip = sheet.findChild<QPushButton*>(QStringLiteral("preset_15"));
        return chip && chip->parentWidget()->parentWidget()->rect().contains(chip->parentWidget()->geometry());
    };
    EXPECT_TRUE(QTest::qWaitFor(chipInside, 5000));
    ASSERT_NE(chip, nullptr);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/client-select-form.png")));
}

TEST_F(SetupSheet, FormFieldsAndFaces) {
    ClientSelectSetupView sheet(service, store);
    sheet.show();
    EXPECT_EQ(sheet.face(), ClientSelectSetupView::Face::form);
    EXPECT_EQ(sheet.height(), 600);
    auto* preview = find<QLabel>(sheet, "prefixPreview");
    EXPECT_FALSE(preview->isVisible());
    find<QLineEdit>(sheet, "filePrefix")->setText(QStringLiteral("Jeju"));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->text(), QStringLiteral("미리보기: Jeju_0001.jpg"));
    auto* email = find<QLineEdit>(sheet, "clientEmail");
    EXPECT_FALSE(email->isVisible());
    find<QPushButton>(sheet, "accessEmail")->click();
    EXPECT_TRUE(email->isVisible());
    auto* original = find<QCheckBox>(sheet, "uploadOriginal");
    EXPECT_FALSE(find<QPushButton>(sheet, "resolution2000")->isVisible());
    original->setChecked(true);
    EXPECT_TRUE(find<QPushButton>(sheet, "resolution2000")->isVisible());
    find<QPushButton>(sheet, "resolution2500")->click();
    EXPECT_EQ(find<QLabel>(sheet, "summaryText")->text(), QStringLiteral("셀렉용 1200px + 원본 2500px ZIP"));

    // No folder rows only: nothing to start.
    store.photos = QList<PhotoItem>{PhotoItem{.jpgURL = QStringLiteral("/shoot/sub"), .isFolder = true}};
    EXPECT_EQ(find<QLabel>(sheet, "summaryCount")->text(), QStringLiteral("0장"));
    EXPECT_FALSE(find<QPushButton>(sheet, "startUploadButton")->isEnabled());

    // The e-mail mode refuses to start without an address, and says so in the alert.
    store.photos = QList<PhotoItem>{PhotoItem{.jpgURL = QStringLiteral("/shoot/a.jpg")}};
    sheet.startUpload();
    EXPECT_TRUE(service.errorMessage().has_value());
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = sheet.findChild<QMessageBox*>(QStringLiteral("uploadErrorAlert"))) != nullptr; }, 2000));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("업로드 오류"));
    alert->buttons().first()->click();
    EXPECT_FALSE(service.errorMessage().has_value());
    EXPECT_FALSE(service.isRunning());
}

}  // namespace
