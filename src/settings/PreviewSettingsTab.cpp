#include "settings/PreviewSettingsTab.h"

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace SettingsBinding;

PreviewSettingsTab::PreviewSettingsTab(QWidget* parent) : SettingsTab(true, parent) {
    UserDefaults& d = UserDefaults::standard();
    const QString secondary = SettingsBinding::secondary;
    QVBoxLayout* page = scrollPage(this);
    page->addWidget(title(QStringLiteral("미리보기 설정"), this));
    page->addWidget(caption(QStringLiteral("이미지 미리보기와 표시 방식을 설정합니다."), this));

    QVBoxLayout* col = nullptr;
    page->addWidget(group(QStringLiteral("해상도 및 캐시"), &col, this));
    QWidget* box = col->parentWidget();
    col->addWidget(labeledRow(QStringLiteral("미리보기 해상도"),
                              choice(QStringLiteral("previewMaxResolution"), QString::fromLatin1(SettingsKeys::previewMaxResolutionDefault),
                                     {{QStringLiteral("원본"), QStringLiteral("original")},
                                      {QStringLiteral("4000px"), QStringLiteral("4000")},
                                      {QStringLiteral("3000px"), QStringLiteral("3000")},
                                      {QStringLiteral("2000px"), QStringLiteral("2000")},
                                      {QStringLiteral("1000px (저사양)"), QStringLiteral("1000")},
                                      {QStringLiteral("500px (초저사양)"), QStringLiteral("500")}},
                                     box),
                              box));
    QComboBox* rawMode = choice(QStringLiteral("rawPreviewMode"), QStringLiteral("fast"),
                                {{QStringLiteral("빠른 미리보기 (내장 프리뷰)"), QStringLiteral("fast")},
                                 {QStringLiteral("픽쳐스타일 미리보기 (RAW 현상)"), QStringLiteral("ciraw")}},
                                box);
    rawMode->setToolTip(QStringLiteral("빠른 미리보기: 카메라 내장 JPEG 사용 (빠름, 픽쳐스타일 적용됨)\n"
                                       "픽쳐스타일 미리보기: RAW 현상 사용 (느림, 정밀한 색상)"));
    col->addWidget(labeledRow(QStringLiteral("RAW 미리보기 모드"), rawMode, box));

    // Pair source: two radio buttons and a note that follows the stored value.
    col->addWidget(new QLabel(QStringLiteral("RAW+JPG 페어 표시 소스"), box));
    auto* jpgFirst = new QRadioButton(QStringLiteral("외부 JPG 우선 (빠름, 추천)"), box);
    auto* rawFirst = new QRadioButton(QStringLiteral("RAW 임베디드 우선 (정밀)"), box);
    jpgFirst->setObjectName(QStringLiteral("preferJPG"));
    rawFirst->setObjectName(QStringLiteral("preferRAW"));
    auto* pair = new QButtonGroup(box);
    pair->addButton(jpgFirst, 0);
    pair->addButton(rawFirst, 1);
    col->addWidget(jpgFirst);
    col->addWidget(rawFirst);
    QLabel* pairNote = note(QString(), 10, secondary, box);
    col->addWidget(pairNote);
    watch(box, {QStringLiteral("preferRAWOverJPG")}, [jpgFirst, rawFirst, pairNote] {
        const bool raw = UserDefaults::standard().boolValue(QStringLiteral("preferRAWOverJPG"));
        (raw ? rawFirst : jpgFirst)->setChecked(true);
        pairNote->setText(raw ? QStringLiteral("RAW 파일의 임베디드 프리뷰 사용. 카메라의 픽쳐스타일·WB가 그대로 반영. 디코드 약간 느림.")
                              : QStringLiteral("기존 JPG 파일을 직접 사용. 가장 빠름. 보정용 JPG가 카메라 JPG 와 다른 색감일 수 있음."));
    });
    connect(pair, &QButtonGroup::idClicked, box,
            [](int id) { UserDefaults::standard().setBool(QStringLiteral("preferRAWOverJPG"), id == 1); });

    QComboBox* profile = choice(QStringLiteral("colorProfile"), QStringLiteral("display"),
                                {{QStringLiteral("모니터 맞춤 (자동)"), QStringLiteral("display")},
                                 {QStringLiteral("sRGB"), QStringLiteral("srgb")},
                                 {QStringLiteral("Display P3"), QStringLiteral("p3")},
                                 {QStringLiteral("Adobe RGB"), QStringLiteral("adobeRGB")}},
                                box);
    profile->setToolTip(QStringLiteral("RAW 현상 모드에서 사용할 출력 색공간"));
    col->addWidget(labeledRow(QStringLiteral("RAW 색공간"), profile, box));
    col->addWidget(divider(box));

    auto* cacheLabel = new QLabel(box);
    cacheLabel->setObjectName(QStringLiteral("previewCacheSizeLabel"));
    col->addWidget(cacheLabel);
    col->addWidget(slider(QStringLiteral("previewCacheSize"), SettingsKeys::previewCacheSizeDefault, 5, 300, 5, box));
    QLabel* cacheWarning =
        note(QStringLiteral("⚠ 50장 이상은 메모리 사용량이 크게 증가할 수 있습니다 (RAM 16GB 이상 권장)"), 10, QStringLiteral("#ff9500"), box);
    cacheWarning->setObjectName(QStringLiteral("previewCacheWarning"));
    col->addWidget(cacheWarning);
    watch(box, {QStringLiteral("previewCacheSize")}, [cacheLabel, cacheWarning] {
        const double v = SettingsKeys::doubleValue(UserDefaults::standard(), QStringLiteral("previewCacheSize"),
                                                   SettingsKeys::previewCacheSizeDefault);
        cacheLabel->setText(QStringLiteral("미리보기 캐시 크기: ") + QString::number(SettingsKeys::wholePart(v)) + QStringLiteral("장"));
        cacheWarning->setVisible(v > 50);
    });

    auto* prefetchRow = new QWidget(box);
    auto* h = new QHBoxLayout(prefetchRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("미리 읽기 거리 (선택 사진 ±)"), prefetchRow));
    h->addStretch(1);
    QLabel* prefetchValue = note(QString(), 11, secondary, prefetchRow);
    prefetchValue->setObjectName(QStringLiteral("prefetchValue"));
    h->addWidget(prefetchValue);
    col->addWidget(prefetchRow);
    col->addWidget(slider(QStringLiteral("previewPrefetchDepth"), 0, 0, 30, 1, box));
    watch(box, {QStringLiteral("previewPrefetchDepth")}, [prefetchValue] {
        const double v = UserDefaults::standard().doubleValue(QStringLiteral("previewPrefetchDepth"));
        prefetchValue->setText(v == 0 ? QStringLiteral("자동 (tier 기반)")
                                      : QStringLiteral("±") + QString::number(SettingsKeys::wholePart(v)) + QStringLiteral("장"));
    });
    col->addWidget(note(QStringLiteral("0 = 시스템 자동 (RAM tier 기반). 값 증가 시 방향키 이동이 즉시 부드러워지지만 RAM 사용량 ↑"), 10, secondary, box));
    col->addWidget(divider(box));
    col->addWidget(note(QStringLiteral("썸네일 크기: 자동 (SSD 140 / HDD 100 / SD 90)"), 11, secondary, box));

    QVBoxLayout* view = nullptr;
    page->addWidget(group(QStringLiteral("보기 옵션"), &view, this));
    QWidget* vbox = view->parentWidget();
    view->addWidget(labeledRow(QStringLiteral("기본 보기 모드"),
                               choice(QStringLiteral("defaultViewMode"), QStringLiteral("gridPreview"),
                                      {{QStringLiteral("그리드+미리보기"), QStringLiteral("gridPreview")},
                                       {QStringLiteral("필름스트립"), QStringLiteral("filmstrip")}},
                                      vbox),
                               vbox));
    view->addWidget(divider(vbox));
    view->addWidget(labeledRow(QStringLiteral("기본 정렬"),
                               choice(QStringLiteral("defaultSortMode"), QStringLiteral("captureTime"),
                                      {{QStringLiteral("촬영시간"), QStringLiteral("captureTime")},
                                       {QStringLiteral("파일명"), QStringLiteral("fileName")},
                                       {QStringLiteral("별점"), QStringLiteral("rating")}},
                                      vbox),
                               vbox));
    view->addWidget(divider(vbox));
    view->addWidget(checkBox(QStringLiteral("히스토그램 기본 표시"), QStringLiteral("showHistogramByDefault"), false, vbox));
    view->addWidget(divider(vbox));
    view->addWidget(checkBox(QStringLiteral("EXIF 정보 기본 표시"), QStringLiteral("showExifByDefault"), false, vbox));
    view->addWidget(divider(vbox));
    view->addWidget(checkBox(QStringLiteral("이미지 전환 애니메이션"), QStringLiteral("enableTransition"), true, vbox));
    page->addStretch(1);
    (void)d;
}

void PreviewSettingsTab::resetToDefaults() {
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("previewMaxResolution"), QStringLiteral("1000"));
    d.setString(QStringLiteral("rawPreviewMode"), QStringLiteral("fast"));
    d.setString(QStringLiteral("colorProfile"), QStringLiteral("display"));
    d.setDouble(QStringLiteral("previewCacheSize"), 50);
    d.setDouble(QStringLiteral("defaultThumbnailSize"), 150);
    d.setString(QStringLiteral("defaultViewMode"), QStringLiteral("gridPreview"));
    d.setString(QStringLiteral("defaultSortMode"), QStringLiteral("captureTime"));
    d.setBool(QStringLiteral("showHistogramByDefault"), false);
    d.setBool(QStringLiteral("showExifByDefault"), false);
    d.setBool(QStringLiteral("enableTransition"), true);
}
