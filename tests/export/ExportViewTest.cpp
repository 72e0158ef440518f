#include "export/DuplicateAlertView.h"
#include "export/ExportHooks.h"
#include "export/ExportRuns.h"
#include "export/ExportView.h"

#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

QStringList texts(QWidget* root, const char* name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

PhotoItem item(const QString& path, int rating = 0, std::optional<QString> raw = {}) {
    PhotoItem p;
    p.jpgURL = path;
    p.rating = rating;
    p.rawURL = raw;
    return p;
}

TEST(DuplicatePrompt, FiveNamesAtMostAndEscapeCancels) {
    for (const auto& [count, more] : {std::pair{3, QString()}, {5, QString()}, {6, QStringLiteral("... 외 1개")},
                                      {40, QStringLiteral("... 외 35개")}}) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("IMG_%1.JPG").arg(i);
        DuplicateAlertView view(names, {}, {}, {}, {});
        EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("duplicateName")).size(), std::min(count, 5));
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("countLine"))->text(),
                  QStringLiteral("대상 폴더에 이미 존재하는 파일 %1개:").arg(count));
        QLabel* moreLine = view.findChild<QLabel*>(QStringLiteral("moreLine"));
        EXPECT_EQ(moreLine ? moreLine->text() : QString(), more);
    }
    QString longName(400, QLatin1Char('a'));
    int overwrite = 0, rename = 0, skip = 0, cancel = 0;
    DuplicateAlertView view({longName + QStringLiteral(".JPG")}, [&] { ++overwrite; }, [&] { ++rename; }, [&] { ++skip; },
                            [&] { ++cancel; });
    QLabel* name = view.findChild<QLabel*>(QStringLiteral("duplicateName"));
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));  // shortened in the middle, one line
    EXPECT_TRUE(name->text().endsWith(QStringLiteral(".JPG")));
    view.show();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(overwrite + rename + skip, 0);
    DuplicateAlertView again({QStringLiteral("A.JPG")}, [&] { ++overwrite; }, [&] { ++rename; }, [&] { ++skip; }, [&] { ++cancel; });
    again.show();
    QTest::mouseClick(again.findChildren<QPushButton*>().at(2), Qt::LeftButton);  // 이름 변경하여 내보내기
    EXPECT_EQ(rename, 1);
    EXPECT_EQ(cancel, 1);
}

class ExportViewTest : public ::testing::Test {
protected:
    void SetUp() override { fx.make(); }
    PhotoStore& store() { return *fx.store; }
    std::unique_ptr<ExportView> sheet() {
        auto v = std::make_unique<ExportView>(store());
        v->show();
        return v;
    }
    SelectionFixture fx;
};

TEST_F(ExportViewTest, InitialTargetComesFromTheStoresRequest) {
    EXPECT_EQ(sheet()->exportTarget(), ExportTarget::folder);
    store().exportOpenAsRawConvert = true;
    auto v = sheet();
    EXPECT_EQ(v->exportTarget(), ExportTarget::rawToJpg);
    EXPECT_FALSE(store().exportOpenAsRawConvert());
    EXPECT_TRUE(v->findChild<QWidget*>(QStringLiteral("conversionSettings"))->isVisible());
}

TEST_F(ExportViewTest, ConversionSettingsControls) {
    store().exportOpenAsRawConvert = true;
    auto v = sheet();
    auto* resolution = v->findChild<QComboBox*>(QStringLiteral("resolutionPicker"));
    auto* field = v->findChild<QLineEdit*>(QStringLiteral("customSize"));
    EXPECT_FALSE(field->isVisible());
    resolution->setCurrentIndex(int(RAWConversionService::Resolution::custom));
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("3000"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral(" 2400 "));
    EXPECT_EQ(v->convOptions().customMaxPixel, 2400);
    // Each change of the text is judged on its own; rejected text leaves the stored size.
    const struct {
        QString typed;
        int stored;
    } cases[] = {{"100", 100}, {"20000", 20000}, {"99", 3000}, {"20001", 3000}, {"-500", 3000},
                 {"12a", 3000}, {"", 3000}, {"+500", 500}};
    for (const auto& c : cases) {
        v->setCustomResolutionText(QStringLiteral("3000"));
        v->setCustomResolutionText(c.typed);
        EXPECT_EQ(v->convOptions().customMaxPixel, c.stored) << c.typed.toStdString();
    }
    resolution->setCurrentIndex(0);
    resolution->setCurrentIndex(int(RAWConversionService::Resolution::custom));
    EXPECT_EQ(field->text(), QStringLiteral("500"));

    auto* dpi = v->findChild<QComboBox*>(QStringLiteral("dpiPicker"));
    QStringList dpis;
    for (int i = 0; i < dpi->count(); ++i)
        dpis << dpi->itemText(i);
    EXPECT_EQ(dpis, (QStringList{"72", "150", "300", "600"}));
    EXPECT_EQ(dpi->currentText(), QStringLiteral("72"));

    auto* sharpening = v->findChild<QComboBox*>(QStringLiteral("sharpeningPicker"));
    auto* box = v->findChild<QWidget*>(QStringLiteral("unsharpBox"));
    EXPECT_FALSE(box->isVisible());
    sharpening->setCurrentIndex(int(RAWConversionService::Sharpening::unsharpMask));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(texts(box, "sliderValue"), (QStringList{"30%", "0.8px", "4"}));
    QSlider* amount = box->findChild<QSlider*>(QStringLiteral("강도"));
    amount->setValue(amount->maximum());
    EXPECT_DOUBLE_EQ(v->convOptions().unsharpAmount, 3.0);

    // Switching targets keeps every conversion setting.
    v->setExportTarget(ExportTarget::folder);
    EXPECT_FALSE(v->findChild<QWidget*>(QStringLiteral("conversionSettings"))->isVisible());
    v->setExportTarget(ExportTarget::rawToJpg);
    EXPECT_EQ(v->convOptions().sharpening, RAWConversionService::Sharpening::unsharpMask);
    EXPECT_EQ(v->convOptions().customMaxPixel, 500);

    auto* pattern = v->findChild<QComboBox*>(QStringLiteral("patternPicker"));
    auto* prefix = v->findChild<QLineEdit*>(QStringLiteral("prefixField"));
    EXPECT_FALSE(prefix->isVisible());
    pattern->setCurrentIndex(int(RAWConversionService::FilenamePattern::prefixNumber));
    EXPECT_TRUE(prefix->isVisible());
    auto* preserve = v->findChild<QCheckBox*>(QStringLiteral("preserveFolders"));
    EXPECT_FALSE(preserve->isVisible());
    store().isRecursiveMode = true;
    EXPECT_TRUE(preserve->isVisible());
}

TEST_F(ExportViewTest, SummaryLinesAndTheStartButton) {
    QList<PhotoItem> ten;
    for (int i = 0; i < 10; ++i)
        ten << item(QStringLiteral("/s/IMG_%1.JPG").arg(i), i < 3 ? 2 : 0,
                    i < 7 ? std::optional<QString>(QStringLiteral("/s/IMG_%1.CR2").arg(i)) : std::nullopt);
    EXPECT_EQ(ExportView::summaryLines(ExportTarget::lightroom, ExportView::summarize(ten)),
              (QStringList{"RAW: 7장", "XMP (별점): 10장 생성 예정", "별점 포함: 3장"}));

    QTemporaryDir dir;
    QList<PhotoItem> mixed;
    for (int i = 0; i < 5; ++i)
        mixed << item(QStringLiteral("/s/P_%1.JPG").arg(i), 0, QStringLiteral("/s/P_%1.NEF").arg(i));
    const QString clip = dir.filePath(QStringLiteral("a.mov"));
    // The clip's markers: its marks are merged into this sidecar of its own.
    ASSERT_TRUE(Fixtures::writeText(clip + QStringLiteral(".xmp"),
                                    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                                    R"(<rdf:Description rdf:about="" xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/" )"
                                    R"(xmpDM:duration="1"/></rdf:RDF></x:xmpmeta>)"));
    mixed << item(clip) << item(dir.filePath(QStringLiteral("b.mp4")));
    PhotoItem folder = item(QStringLiteral("/s/sub"));
    folder.isFolder = true;
    mixed << folder;
    EXPECT_EQ(ExportView::summaryLines(ExportTarget::folder, ExportView::summarize(mixed)),
              (QStringList{"사진: 5장", "영상: 2개", "영상 마커(IN/OUT) XMP: 1개 동반", "RAW: 5장 (매칭됨)"}));

    auto v = sheet();
    EXPECT_EQ(texts(v.get(), "summaryLine"), QStringList{QStringLiteral("RAW: 0장 (매칭됨)")});
    auto* start = v->findChild<QPushButton*>(QStringLiteral("startButton"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("폴더 선택 후 내보내기"));
    v->setExportTarget(ExportTarget::lightroom);
    EXPECT_EQ(start->text(), QStringLiteral("Lightroom 내보내기"));
    v->setExportTarget(ExportTarget::rawToJpg);
    EXPECT_EQ(start->text(), QStringLiteral("JPG 변환 시작"));

    // "rated" keeps the list order; "selected" never holds folder rows.
    store().photos = QList<PhotoItem>{item("/s/c.JPG", 1), item("/s/a.JPG"), folder, item("/s/b.JPG", 4)};
    v->setExportMode(ExportMode::rated);
    const QList<PhotoItem> rated = v->photosToExport();
    ASSERT_EQ(rated.size(), 2);
    EXPECT_EQ(rated[0].jpgURL, QStringLiteral("/s/c.JPG"));
    EXPECT_EQ(rated[1].jpgURL, QStringLiteral("/s/b.JPG"));
    EXPECT_TRUE(start->isEnabled());
    store().selectedPhotoIDs = QSet<QUuid>{store().photos()[2].id, store().photos()[1].id};
    v->setExportMode(ExportMode::selected);
    EXPECT_EQ(v->photosToExport().size(), 1);
}

TEST_F(ExportViewTest, WhatAndWhereProgressAndBackgroundRows) {
    auto v = sheet();
    QWidget* layoutRow = v->findChild<QWidget*>(QStringLiteral("layoutPicker"));
    v->setFolderLayout(FolderLayout::singleSubfolder);
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("layoutNote"))->text(),
              QStringLiteral("선택한 폴더에 모든 파일이 바로 저장됩니다 (하위 폴더 없음)."));
    v->setContentChoice(ContentChoice::mediaOnly);
    EXPECT_FALSE(layoutRow->isVisible());
    v->setContentChoice(ContentChoice::all);
    EXPECT_TRUE(layoutRow->isVisible());
    EXPECT_EQ(v->folderLayout(), FolderLayout::singleSubfolder);

    v->setExportTarget(ExportTarget::rawToJpg);
    auto* block = v->findChild<QWidget*>(QStringLiteral("conversionProgress"));
    EXPECT_FALSE(block->isVisible());
    store().conversionStartTime = PhotoStore::absoluteTime();
    store().conversionTotal = 20;
    store().conversionDone = 0;
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("conversionCounter"))->text(), QStringLiteral("0/20"));
    EXPECT_FALSE(v->findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
    QTest::mouseClick(v->findChild<QToolButton*>(QStringLiteral("stopConversion")), Qt::LeftButton);
    EXPECT_TRUE(store().conversionCancelled());
    EXPECT_FALSE(block->isVisible());  // no longer counted as converting

    auto* row = v->findChild<QWidget*>(QStringLiteral("backgroundExport"));
    EXPECT_FALSE(row->isVisible());
    store().bgExportTotal = 14;
    store().bgExportDone = 3;
    store().bgExportActive = true;
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("backgroundCounter"))->text(), QStringLiteral("3/14"));
}

TEST_F(ExportViewTest, ADuplicatePromptCancelledKeepsTheSheetWithNothingPending) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("shoot/A.JPG"));
    ASSERT_TRUE(Fixtures::writeText(photo, "a"));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("out/JPG/A.JPG")), "old"));
    store().photos = QList<PhotoItem>{item(photo)};
    ExportHooks::shared().chooseFolder = [&](QWidget*, const QString&) { return std::optional<QString>(dir.filePath("out")); };
    auto v = sheet();
    v->setExportMode(ExportMode::all);
    v->startExport();
    ASSERT_TRUE(v->showDuplicateAlert());
    ASSERT_NE(v->duplicateAlert(), nullptr);
    EXPECT_EQ(v->duplicateFiles(), QStringList{QStringLiteral("A.JPG")});
    v->duplicateAlert()->reject();
    EXPECT_FALSE(v->showDuplicateAlert());
    EXPECT_TRUE(v->isVisible());
    v->handleDuplicateChoice(DuplicateHandling::overwrite);  // nothing pending: nothing starts
    EXPECT_FALSE(store().bgExportActive());
    ExportHooks::shared().chooseFolder = nullptr;
}

TEST_F(ExportViewTest, BackgroundExportCountsFollowTheEngine) {
    EXPECT_EQ(ExportRuns::initialTotal(QList<PhotoItem>(10, item("/s/x.JPG")), ExportTarget::lightroom), 20);
    QList<PhotoItem> ten;
    for (int i = 0; i < 10; ++i)
        ten << item("/s/x.JPG", 0, i < 4 ? std::optional<QString>("/s/x.CR2") : std::nullopt);
    EXPECT_EQ(ExportRuns::initialTotal(ten, ExportTarget::folder), 14);

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("shoot/c.mov"));
    ASSERT_TRUE(Fixtures::writeText(clip, "v"));
    // The clip's markers: its marks are merged into this sidecar of its own.
    ASSERT_TRUE(Fixtures::writeText(clip + QStringLiteral(".xmp"),
                                    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                                    R"(<rdf:Description rdf:about="" xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/" )"
                                    R"(xmpDM:duration="1"/></rdf:RDF></x:xmpmeta>)"));
    const QString jpg = dir.filePath(QStringLiteral("shoot/j.JPG"));
    ASSERT_TRUE(Fixtures::writeText(jpg, "j"));
    QStringList opened;
    ExportHooks::shared().openFolder = [&](const QString& f) { opened << f; };
    int maxDone = 0;
    QObject::connect(&store(), &PhotoStore::progressChanged, [&] {
        EXPECT_LE(store().bgExportDone(), store().bgExportTotal());
        maxDone = std::max(maxDone, store().bgExportDone());
    });
    ExportRuns::executeBackgroundExport(store(), {item(clip), item(jpg)}, ExportTarget::folder, dir.filePath("out"),
                                        DuplicateHandling::overwrite);
    EXPECT_EQ(store().bgExportTotal(), 2);
    EXPECT_EQ(store().bgExportLabel(), QStringLiteral("폴더 내보내기"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().bgExportActive(); }, 15000));
    EXPECT_EQ(store().bgExportTotal(), 3);  // the marker sidecar is one more copy
    EXPECT_EQ(maxDone, 3);
    EXPECT_EQ(store().toastMessage(), QStringLiteral("내보내기 완료 — JPG 2장, RAW 0장"));
    EXPECT_EQ(opened, QStringList{dir.filePath("out")});

    // Cancelled: no further copies, no folder and no toast; the flag is reset.
    store().toastMessage = QString();
    ExportRuns::executeBackgroundExport(store(), {item(clip), item(jpg)}, ExportTarget::folder, dir.filePath("out2"),
                                        DuplicateHandling::overwrite);
    store().bgExportCancelled = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().bgExportActive(); }, 15000));
    EXPECT_TRUE(store().toastMessage().isEmpty()) << store().toastMessage().toStdString();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(store().bgExportCancelled());
    ExportHooks::shared().openFolder = nullptr;
}

}  // namespace
