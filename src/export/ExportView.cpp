#include "export/ExportView.h"

#include "platform/UserDefaults.h"

#include "export/DuplicateAlertView.h"
#include "export/ExportHooks.h"
#include "export/ExportRuns.h"
#include "export/ExportWidgets.h"
#include "model/FileMatchingService.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace ExportWidgets;
using RCS = RAWConversionService;

namespace {

QLabel* fieldLabel(const QString& text, const QWidget* owner) {
    QLabel* l = label(text, 11, QFont::Medium, secondary(owner));
    l->setFixedWidth(50);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QHBoxLayout* row(int spacing = 12) {
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    r->setContentsMargins(0, 0, 0, 0);
    return r;
}

template <typename E>
QComboBox* picker(const QList<E>& cases, int width, QString (*labelOf)(E)) {
    auto* box = new QComboBox;
    for (E e : cases)
        box->addItem(labelOf(e), int(e));
    box->setFixedWidth(width);
    return box;
}

QWidget* noteRow(const QString& icon, const QColor& color, const QString& text, const QWidget* owner) {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(6);
    r->addWidget(symbol(icon, color, 10));
    QLabel* l = label(text, 10, QFont::Normal, secondary(owner));
    l->setWordWrap(true);
    r->addWidget(l, 1);
    return w;
}

QString percent(double v) { return QString::asprintf("%.0f%%", v * 100); }
QString pixels(double v) { return QString::asprintf("%.1fpx", v); }
QString levels(double v) { return QString::asprintf("%.0f", v * 255); }

}  // namespace

ExportView::ExportView(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("사진/영상 내보내기"));
    setObjectName(QStringLiteral("ExportView"));
    build();
    // The export defaults of the settings window.
    const QString structure = UserDefaults::standard().string(QStringLiteral("exportFolderStructure")).value_or(QString());
    if (structure == QLatin1String("rawOnly")) {
        setContentChoice(ContentChoice::rawOnly);
    } else if (structure == QLatin1String("separated") || structure == QLatin1String("combined")) {
        setContentChoice(ContentChoice::all);
        setFolderLayout(structure == QLatin1String("combined") ? FolderLayout::singleSubfolder : FolderLayout::separate);
    }
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::filtersChanged})
        connect(&store_, signal, this, &ExportView::refresh);
    connect(&store_, &PhotoStore::progressChanged, this, &ExportView::refreshProgress);
    applyInitialTarget();
    refresh();
}

ExportView::~ExportView() = default;

void ExportView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    applyInitialTarget();
}

void ExportView::applyInitialTarget() {
    if (didApplyInitialTarget_ || !store_.exportOpenAsRawConvert())
        return;
    didApplyInitialTarget_ = true;
    store_.exportOpenAsRawConvert = false;
    setExportTarget(ExportTarget::rawToJpg);
}

// ---- state ---------------------------------------------------------------------------------------

void ExportView::setExportMode(ExportMode mode) {
    exportMode_ = mode;
    modeRow_->setSelected(int(mode));
    refresh();
}

void ExportView::setExportTarget(ExportTarget target) {
    exportTarget_ = target;
    targetRow_->setSelected(int(target));
    refresh();
}

void ExportView::setContentChoice(ContentChoice choice) {
    contentChoice_ = choice;
    contentRow_->setSelected(int(choice));
    refresh();
}

void ExportView::setFolderLayout(FolderLayout layout) {
    folderLayout_ = layout;
    layoutRow_->setSelected(int(layout));
    refresh();
}

QList<PhotoItem> ExportView::photosToExport() const {
    switch (exportMode_) {
    case ExportMode::selected: return store_.multiSelectedPhotos();
    case ExportMode::rated: {
        QList<PhotoItem> out;
        for (const PhotoItem& p : store_.photos())
            if (p.rating >= 1)
                out.append(p);
        return out;
    }
    case ExportMode::filtered: return store_.filteredPhotos();
    case ExportMode::all: return store_.photos();
    }
    return {};
}

ExportView::Summary ExportView::summarize(const QList<PhotoItem>& photos) {
    Summary s;
    for (const PhotoItem& p : photos) {
        // Folder rows are never exported, so they are not counted either.
        if (p.isFolder || p.isParentFolder)
            continue;
        ++s.entries;
        if (p.rawURL)
            ++s.rawCount;
        if (p.rating >= 1)
            ++s.ratedCount;
        if (FileMatchingService::isVideoFile(p.jpgURL)) {
            ++s.videoCount;
            if (QFileInfo::exists(p.jpgURL + QStringLiteral(".xmp")))
                ++s.markerSidecarCount;
        } else if (!FileMatchingService::isRAWFile(p.jpgURL)) {
            ++s.photoCount;
        }
        const auto& adjusted = ExportHooks::shared().hasDevelopAdjustments;
        if (adjusted && adjusted(p.jpgURL))
            ++s.adjustedCount;
    }
    return s;
}

std::optional<QString> ExportView::adjustmentLine(ExportTarget target, ContentChoice content, int adjustedCount,
                                                  double quality) {
    if (adjustedCount < 1)
        return std::nullopt;
    if (target == ExportTarget::folder && ExportTypes::exportJPG(content))
        return QStringLiteral("보정 적용: %1장 → 보정된 JPG로 저장 (품질 %2%)")
            .arg(adjustedCount)
            .arg(int(std::lround(quality * 100)));
    return QStringLiteral("보정된 사진 %1장: 이 방식은 보정 없이 원본을 내보냅니다").arg(adjustedCount);
}

QStringList ExportView::summaryLines(ExportTarget target, const Summary& s) {
    QStringList lines;
    if (target == ExportTarget::lightroom) {
        lines << QStringLiteral("RAW: %1장").arg(s.rawCount);
        // Every entry is exported with its sidecar (its RAW, or its only file).
        lines << QStringLiteral("XMP (별점): %1장 생성 예정").arg(s.entries);
        if (s.ratedCount >= 1)
            lines << QStringLiteral("별점 포함: %1장").arg(s.ratedCount);
        return lines;
    }
    if (s.photoCount >= 1)
        lines << QStringLiteral("사진: %1장").arg(s.photoCount);
    if (s.videoCount >= 1)
        lines << QStringLiteral("영상: %1개").arg(s.videoCount);
    if (s.markerSidecarCount >= 1)
        lines << QStringLiteral("영상 마커(IN/OUT) XMP: %1개 동반").arg(s.markerSidecarCount);
    lines << QStringLiteral("RAW: %1장 (매칭됨)").arg(s.rawCount);
    return lines;
}

std::optional<int> ExportView::parseCustomResolution(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok || v < 100 || v > 20000)
        return std::nullopt;
    return int(v);
}

void ExportView::setCustomResolutionText(const QString& text) {
    customResolutionText_ = text;
    if (const std::optional<int> v = parseCustomResolution(text))
        convOptions_.customMaxPixel = *v;
}

// ---- layout ---------------------------------------------------------------------------------------

void ExportView::build() {
    setFixedWidth(650);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    QLabel* title = label(QStringLiteral("사진/영상 내보내기"), 18, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    QStringList targets;
    for (ExportTarget t : ExportTypes::targets())
        targets << ExportTypes::label(t);
    targetRow_ = new SegmentRow(targets, palette().color(QPalette::Highlight), 13, 9, true, this);
    targetRow_->setObjectName(QStringLiteral("targetPicker"));
    targetRow_->onSelect = [this](int i) { setExportTarget(ExportTypes::targets().at(i)); };
    column->addWidget(targetRow_);

    column->addWidget(conversion_ = buildConversionSettings());
    column->addWidget(lightroomNote_ = buildLightroomNote());

    QStringList modes;
    for (ExportMode m : ExportTypes::modes())
        modes << ExportTypes::label(m);
    modeRow_ = new SegmentRow(modes, green(), 12, 7, true, this);
    modeRow_->setObjectName(QStringLiteral("modePicker"));
    modeRow_->onSelect = [this](int i) { setExportMode(ExportTypes::modes().at(i)); };
    column->addWidget(modeRow_);

    column->addWidget(whatAndWhere_ = buildWhatAndWhere());
    column->addWidget(buildSummary());
    column->addWidget(backgroundRow_ = buildBackgroundRow());
    column->addWidget(buildButtons());
}

QWidget* ExportView::buildConversionSettings() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("conversionSettings"));
    box->setStyleSheet(QStringLiteral("QFrame#conversionSettings { background: %1; border-radius: 8px; }").arg(rgba(orange(), 0.08)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(12);

    // Card 1: size.
    auto* size = new Card(QStringLiteral("ruler"), QStringLiteral("이미지 크기"));
    auto* r1 = row();
    r1->addWidget(fieldLabel(QStringLiteral("해상도"), this));
    resolution_ = picker<RCS::Resolution>(RCS::allResolutions(), 130, &RCS::label);
    resolution_->setObjectName(QStringLiteral("resolutionPicker"));
    r1->addWidget(resolution_);
    customSize_ = new QLineEdit;
    customSize_->setObjectName(QStringLiteral("customSize"));
    customSize_->setPlaceholderText(QStringLiteral("3000"));
    customSize_->setFixedWidth(80);
    customSize_->setFont(ExportWidgets::font(12));
    r1->addWidget(customSize_);
    customUnit_ = label(QStringLiteral("px"), 11, QFont::Normal, secondary(this));
    r1->addWidget(customUnit_);
    r1->addStretch(1);
    r1->addWidget(fieldLabel(QStringLiteral("DPI"), this));
    dpi_ = new QComboBox;
    dpi_->setObjectName(QStringLiteral("dpiPicker"));
    for (int v : {72, 150, 300, 600})
        dpi_->addItem(QString::number(v), v);
    dpi_->setFixedWidth(90);
    r1->addWidget(dpi_);
    size->content()->addLayout(r1);
    column->addWidget(size);

    // Card 2: quality and colour space.
    auto* output = new Card(QStringLiteral("sparkles.square.filled.on.square"), QStringLiteral("출력 품질"));
    auto* r2 = row();
    r2->addWidget(fieldLabel(QStringLiteral("품질"), this));
    quality_ = picker<RCS::Quality>(RCS::allQualities(), 140, &RCS::label);
    quality_->setObjectName(QStringLiteral("qualityPicker"));
    r2->addWidget(quality_);
    r2->addStretch(1);
    r2->addWidget(fieldLabel(QStringLiteral("색공간"), this));
    colorSpace_ = picker<RCS::OutputColorSpace>(RCS::allColorSpaces(), 130, &RCS::label);
    colorSpace_->setObjectName(QStringLiteral("colorSpacePicker"));
    r2->addWidget(colorSpace_);
    output->content()->addLayout(r2);
    column->addWidget(output);

    // Card 3: sharpening.
    auto* sharp = new Card(QStringLiteral("wand.and.rays"), QStringLiteral("샤프닝"));
    auto* r3 = row();
    r3->addWidget(fieldLabel(QStringLiteral("효과"), this));
    sharpening_ = picker<RCS::Sharpening>(RCS::allSharpenings(), 150, &RCS::label);
    sharpening_->setObjectName(QStringLiteral("sharpeningPicker"));
    r3->addWidget(sharpening_);
    r3->addStretch(1);
    sharp->content()->addLayout(r3);
    unsharpBox_ = new QFrame;
    unsharpBox_->setObjectName(QStringLiteral("unsharpBox"));
    unsharpBox_->setStyleSheet(QStringLiteral("QFrame#unsharpBox { background: rgba(0,0,0,46); border-radius: 6px; }"));
    auto* sliders = new QVBoxLayout(unsharpBox_);
    sliders->setContentsMargins(10, 10, 10, 10);
    sliders->setSpacing(6);
    // Sliders move in whole steps of the control's step size.
    auto addSlider = [&](const QString& name, double lo, double hi, double step, QSlider*& slider, QLabel*& text) {
        auto* r = row(8);
        QLabel* l = label(name, 10, QFont::Medium, secondary(this));
        l->setFixedWidth(70);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        r->addWidget(l);
        slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(name);
        slider->setRange(0, int(std::lround((hi - lo) / step)));
        slider->setMaximumWidth(280);
        slider->setProperty("lo", lo);
        slider->setProperty("step", step);
        r->addWidget(slider, 1);
        text = label(QString(), 10, QFont::Normal, QColor(), true);
        text->setObjectName(QStringLiteral("sliderValue"));
        text->setFixedWidth(60);
        r->addWidget(text);
        sliders->addLayout(r);
    };
    addSlider(QStringLiteral("강도"), 0.1, 3.0, 0.05, amount_, amountText_);
    addSlider(QStringLiteral("범위"), 0.3, 5.0, 0.1, radius_, radiusText_);
    addSlider(QStringLiteral("노이즈 보호"), 0.0, 0.2, 0.005, threshold_, thresholdText_);
    sharp->content()->addWidget(unsharpBox_);
    editorialNote_ = noteRow(QStringLiteral("info.circle.fill"), QColor(orange().red(), orange().green(), orange().blue(), 204),
                             QStringLiteral("매거진 화보처럼 — 톤 깊이 + 디테일 + 입체감을 한 번에 더해줍니다"), this);
    sharp->content()->addWidget(editorialNote_);
    haloNote_ = noteRow(QStringLiteral("sparkles"), QColor(green().red(), green().green(), green().blue(), 217),
                        QStringLiteral("외각선 또렷 + 헤일로 안 보임 + 밝기 100% 보존"), this);
    sharp->content()->addWidget(haloNote_);
    column->addWidget(sharp);

    // Card 4: file names.
    auto* files = new Card(QStringLiteral("doc.text"), QStringLiteral("파일"));
    auto* r4 = row();
    r4->addWidget(fieldLabel(QStringLiteral("파일명"), this));
    pattern_ = picker<RCS::FilenamePattern>(RCS::allFilenamePatterns(), 150, &RCS::label);
    pattern_->setObjectName(QStringLiteral("patternPicker"));
    r4->addWidget(pattern_);
    prefix_ = new QLineEdit(convOptions_.filenamePrefix);
    prefix_->setObjectName(QStringLiteral("prefixField"));
    prefix_->setPlaceholderText(QStringLiteral("접두사"));
    prefix_->setFixedWidth(120);
    prefix_->setFont(ExportWidgets::font(12));
    r4->addWidget(prefix_);
    r4->addStretch(1);
    files->content()->addLayout(r4);
    preserve_ = new QCheckBox(QStringLiteral("원본 폴더 구조 유지"));
    preserve_->setObjectName(QStringLiteral("preserveFolders"));
    preserve_->setIcon(icon(QStringLiteral("folder.badge.gearshape"), palette().color(QPalette::WindowText), 14));
    preserve_->setToolTip(QStringLiteral("하위 폴더에 있는 사진을 같은 폴더 이름으로 분류해 출력합니다"));
    files->content()->addWidget(preserve_);
    column->addWidget(files);

    // Progress of a running conversion.
    progressBlock_ = new QWidget;
    progressBlock_->setObjectName(QStringLiteral("conversionProgress"));
    auto* pcol = new QVBoxLayout(progressBlock_);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->setSpacing(2);
    auto* prow = row(8);
    progressBar_ = new QProgressBar;
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    progressBar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(128,128,128,60); border: none; border-radius: 3px; }"
                                               "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                                    .arg(rgba(orange(), 1.0)));
    prow->addWidget(progressBar_, 1);
    progressCounter_ = label(QString(), 12, QFont::Bold, orange(), true);
    progressCounter_->setObjectName(QStringLiteral("conversionCounter"));
    progressCounter_->setMinimumWidth(80);
    progressCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    prow->addWidget(progressCounter_);
    auto* stop = new QToolButton;
    stop->setObjectName(QStringLiteral("stopConversion"));
    stop->setAutoRaise(true);
    stop->setIcon(icon(QStringLiteral("stop.fill"), red(), 14));
    stop->setToolTip(QStringLiteral("변환 중지"));
    connect(stop, &QToolButton::clicked, this, [this] { store_.conversionCancelled = true; });
    prow->addWidget(stop);
    pcol->addLayout(prow);
    progressETA_ = label(QString(), 10, QFont::Normal, secondary(this));
    progressETA_->setAlignment(Qt::AlignRight);
    pcol->addWidget(progressETA_);
    column->addWidget(progressBlock_);

    // Controls write the options as they change.
    connect(resolution_, &QComboBox::currentIndexChanged, this, [this](int i) {
        const bool wasCustom = convOptions_.resolution == RCS::Resolution::custom;
        convOptions_.resolution = RCS::allResolutions().at(i);
        if (convOptions_.resolution == RCS::Resolution::custom && !wasCustom) {
            // The field shows the stored size each time it appears.
            customResolutionText_ = QString::number(convOptions_.customMaxPixel);
            QSignalBlocker block(customSize_);
            customSize_->setText(customResolutionText_);
        }
        refreshConversionControls();
    });
    connect(customSize_, &QLineEdit::textEdited, this, [this](const QString& t) { setCustomResolutionText(t); });
    connect(dpi_, &QComboBox::currentIndexChanged, this, [this](int) { convOptions_.dpi = dpi_->currentData().toInt(); });
    connect(quality_, &QComboBox::currentIndexChanged, this, [this](int i) { convOptions_.quality = RCS::allQualities().at(i); });
    connect(colorSpace_, &QComboBox::currentIndexChanged, this,
            [this](int i) { convOptions_.colorSpace = RCS::allColorSpaces().at(i); });
    connect(sharpening_, &QComboBox::currentIndexChanged, this, [this](int i) {
        convOptions_.sharpening = RCS::allSharpenings().at(i);
        refreshConversionControls();
    });
    auto sliderValue = [](QSlider* s) { return s->property("lo").toDouble() + s->value() * s->property("step").toDouble(); };
    connect(amount_, &QSlider::valueChanged, this, [this, sliderValue] {
        convOptions_.unsharpAmount = sliderValue(amount_);
        refreshConversionControls();
    });
    connect(radius_, &QSlider::valueChanged, this, [this, sliderValue] {
        convOptions_.unsharpRadius = sliderValue(radius_);
        refreshConversionControls();
    });
    connect(threshold_, &QSlider::valueChanged, this, [this, sliderValue] {
        convOptions_.unsharpThreshold = sliderValue(threshold_);
        refreshConversionControls();
    });
    connect(pattern_, &QComboBox::currentIndexChanged, this, [this](int i) {
        convOptions_.filenamePattern = RCS::allFilenamePatterns().at(i);
        refreshConversionControls();
    });
    connect(prefix_, &QLineEdit::textChanged, this, [this](const QString& t) { convOptions_.filenamePrefix = t; });
    connect(preserve_, &QCheckBox::toggled, this, [this](bool on) { convOptions_.preserveFolderStructure = on; });

    // The defaults.
    {
        const QSignalBlocker b1(amount_), b2(radius_), b3(threshold_);
        amount_->setValue(int(std::lround((convOptions_.unsharpAmount - 0.1) / 0.05)));
        radius_->setValue(int(std::lround((convOptions_.unsharpRadius - 0.3) / 0.1)));
        threshold_->setValue(int(std::lround(convOptions_.unsharpThreshold / 0.005)));
    }
    quality_->setCurrentIndex(int(convOptions_.quality));
    refreshConversionControls();
    return box;
}

void ExportView::refreshConversionControls() {
    const bool custom = convOptions_.resolution == RCS::Resolution::custom;
    customSize_->setVisible(custom);
    customUnit_->setVisible(custom);
    const RCS::Sharpening s = convOptions_.sharpening;
    unsharpBox_->setVisible(s == RCS::Sharpening::unsharpMask);
    editorialNote_->setVisible(s == RCS::Sharpening::editorial);
    haloNote_->setVisible(s == RCS::Sharpening::natural || s == RCS::Sharpening::sharp || s == RCS::Sharpening::crisp);
    amountText_->setText(percent(convOptions_.unsharpAmount));
    radiusText_->setText(pixels(convOptions_.unsharpRadius));
    thresholdText_->setText(levels(convOptions_.unsharpThreshold));
    prefix_->setVisible(convOptions_.filenamePattern == RCS::FilenamePattern::prefixNumber);
}

QWidget* ExportView::buildLightroomNote() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("lightroomNote"));
    box->setStyleSheet(QStringLiteral("QFrame#lightroomNote { background: %1; border-radius: 8px; }").arg(rgba(blue(), 0.08)));
    auto* r = new QHBoxLayout(box);
    r->setContentsMargins(12, 10, 12, 10);
    r->setSpacing(8);
    r->addWidget(symbol(QStringLiteral("info.circle.fill"), blue(), 14), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(label(QStringLiteral("RAW 파일 + XMP 사이드카(별점 포함)를 내보냅니다"), 11));
    lines->addWidget(label(QStringLiteral("Lightroom에서 폴더를 가져오면 별점이 자동 적용됩니다"), 11, QFont::Normal, secondary(this)));
    r->addLayout(lines, 1);
    return box;
}

QWidget* ExportView::buildWhatAndWhere() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("whatAndWhere"));
    box->setStyleSheet(QStringLiteral("QFrame#whatAndWhere { background: %1; border-radius: 8px; }").arg(rgba(QColor(128, 128, 128), 0.08)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("무엇을 내보낼까요?"), 11, QFont::DemiBold, secondary(this)));
    QStringList contents;
    for (ContentChoice c : ExportTypes::contentChoices())
        contents << ExportTypes::label(c);
    contentRow_ = new SegmentRow(contents, green(), 12, 7, false, this);
    contentRow_->setObjectName(QStringLiteral("contentPicker"));
    contentRow_->onSelect = [this](int i) { setContentChoice(ExportTypes::contentChoices().at(i)); };
    column->addWidget(contentRow_);

    wherePart_ = new QWidget;
    auto* where = new QVBoxLayout(wherePart_);
    where->setContentsMargins(0, 4, 0, 0);
    where->setSpacing(8);
    where->addWidget(label(QStringLiteral("어디에 저장할까요?"), 11, QFont::DemiBold, secondary(this)));
    QStringList layouts;
    for (FolderLayout l : ExportTypes::folderLayouts())
        layouts << ExportTypes::label(l);
    layoutRow_ = new SegmentRow(layouts, blue(), 12, 7, false, this);
    layoutRow_->setObjectName(QStringLiteral("layoutPicker"));
    layoutRow_->onSelect = [this](int i) { setFolderLayout(ExportTypes::folderLayouts().at(i)); };
    where->addWidget(layoutRow_);
    layoutNote_ = label(QString(), 10, QFont::Normal, secondary(this));
    layoutNote_->setObjectName(QStringLiteral("layoutNote"));
    where->addWidget(layoutNote_);
    column->addWidget(wherePart_);
    return box;
}

QWidget* ExportView::buildSummary() {
    summary_ = new QFrame;
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setStyleSheet(QStringLiteral("QFrame#summary { background: %1; border-radius: 8px; }").arg(rgba(QColor(128, 128, 128), 0.10)));
    summaryLines_ = new QVBoxLayout(summary_);
    summaryLines_->setContentsMargins(12, 10, 12, 10);
    summaryLines_->setSpacing(4);
    return summary_;
}

QWidget* ExportView::buildBackgroundRow() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("backgroundExport"));
    box->setStyleSheet(QStringLiteral("QFrame#backgroundExport { background: %1; border-radius: 8px; }").arg(rgba(blue(), 0.08)));
    auto* r = new QHBoxLayout(box);
    r->setContentsMargins(12, 8, 12, 8);
    r->setSpacing(8);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setFixedSize(40, 6);
    spinner->setTextVisible(false);
    r->addWidget(spinner);
    r->addWidget(label(QStringLiteral("백그라운드에서 내보내기 진행 중..."), 12, QFont::Normal, blue()));
    r->addStretch(1);
    backgroundCounter_ = label(QString(), 12, QFont::Bold, blue(), true);
    backgroundCounter_->setObjectName(QStringLiteral("backgroundCounter"));
    backgroundCounter_->setMinimumWidth(80);
    backgroundCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r->addWidget(backgroundCounter_);
    return box;
}

QWidget* ExportView::buildButtons() {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(12);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(100, 36);
    close->setAutoDefault(false);
    close->setFont(ExportWidgets::font(13, QFont::Medium));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    r->addWidget(close);
    r->addStretch(1);
    startButton_ = new QPushButton;
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setFixedSize(180, 36);
    startButton_->setDefault(true);
    startButton_->setFont(ExportWidgets::font(13, QFont::Bold));
    startButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; }"
                                               "QPushButton:disabled { background: rgba(128,128,128,90); color: rgba(255,255,255,140); }")
                                    .arg(palette().color(QPalette::Highlight).name()));
    connect(startButton_, &QPushButton::clicked, this, [this] {
        if (exportTarget_ == ExportTarget::rawToJpg)
            startConversion();
        else
            startExport();
    });
    r->addWidget(startButton_);
    return w;
}

void ExportView::refresh() {
    const bool raw = exportTarget_ == ExportTarget::rawToJpg;
    conversion_->setVisible(raw);
    lightroomNote_->setVisible(exportTarget_ == ExportTarget::lightroom);
    whatAndWhere_->setVisible(exportTarget_ == ExportTarget::folder);
    wherePart_->setVisible(contentChoice_ == ContentChoice::all);
    layoutNote_->setText(folderLayout_ == FolderLayout::singleSubfolder
                             ? QStringLiteral("선택한 폴더에 모든 파일이 바로 저장됩니다 (하위 폴더 없음).")
                             : QStringLiteral("선택한 폴더 안에 JPG / RAW 두 개의 하위 폴더가 만들어집니다."));
    preserve_->setVisible(store_.isRecursiveMode());

    const QList<PhotoItem> photos = photosToExport();
    const Summary s = summarize(photos);
    entries_ = s.entries;
    while (QLayoutItem* item = summaryLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : summaryLines(exportTarget_, s)) {
        QColor color;
        int size = 12;
        if (line.startsWith(QStringLiteral("XMP"))) color = purple();
        else if (line.startsWith(QStringLiteral("별점"))) color = orange();
        else if (line.startsWith(QStringLiteral("영상 마커"))) color = green(), size = 11;
        else if (line.startsWith(QStringLiteral("영상"))) color = purple();
        else if (line.startsWith(QStringLiteral("RAW")) && exportTarget_ != ExportTarget::lightroom)
            color = s.rawCount >= 1 ? green() : secondary(this);
        QLabel* l = label(line, size, QFont::Normal, color);
        l->setObjectName(QStringLiteral("summaryLine"));
        summaryLines_->addWidget(l);
    }
    if (const auto line = adjustmentLine(exportTarget_, contentChoice_, s.adjustedCount, developJPEGQuality_)) {
        QLabel* l = label(*line, 12, QFont::Normal, orange());
        l->setObjectName(QStringLiteral("adjustmentLine"));
        summaryLines_->addWidget(l);
    }

    switch (exportTarget_) {
    case ExportTarget::folder: startButton_->setText(QStringLiteral("폴더 선택 후 내보내기")); break;
    case ExportTarget::lightroom: startButton_->setText(QStringLiteral("Lightroom 내보내기")); break;
    case ExportTarget::rawToJpg: startButton_->setText(QStringLiteral("JPG 변환 시작")); break;
    }
    refreshProgress();
    scheduleFit();
}

void ExportView::scheduleFit() {
    // The sheet keeps its width and takes the height its sections need, once per burst of changes.
    if (fitPending_)
        return;
    fitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitPending_ = false;
            adjustSize();
        },
        Qt::QueuedConnection);
}

void ExportView::refreshProgress() {
    const bool converting = store_.isConverting();
    if (progressBlock_->isVisibleTo(this) != converting || backgroundRow_->isVisibleTo(this) != store_.bgExportActive())
        scheduleFit();
    progressBlock_->setVisible(converting);
    if (converting) {
        progressBar_->setValue(int(std::lround(store_.conversionProgress() * 1000)));
        progressCounter_->setText(QStringLiteral("%1/%2").arg(store_.conversionDone()).arg(store_.conversionTotal()));
        const QString eta = store_.conversionETA();
        progressETA_->setText(eta);
        progressETA_->setVisible(!eta.isEmpty());
    }

    backgroundRow_->setVisible(store_.bgExportActive());
    backgroundCounter_->setText(QStringLiteral("%1/%2").arg(store_.bgExportDone()).arg(store_.bgExportTotal()));
    startButton_->setEnabled(entries_ > 0 && !converting && !store_.bgExportActive());
}

// ---- runs -------------------------------------------------------------------------------------------

std::optional<QString> ExportView::chooseFolder(const QString& message) {
    if (ExportHooks::shared().chooseFolder)
        return ExportHooks::shared().chooseFolder(this, message);
    const QString start = UserDefaults::standard().string(QStringLiteral("defaultExportPath")).value_or(QString());
    const QString dir = QFileDialog::getExistingDirectory(this, message, QFileInfo(start).isDir() ? start : QString());
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

void ExportView::startConversion() {
    if (store_.isConverting())
        return;
    const std::optional<QString> folder = chooseFolder(QStringLiteral("변환된 JPG를 저장할 폴더를 선택하세요"));
    if (!folder)
        return;
    const QList<PhotoItem> photos = ExportRuns::conversionPhotos(photosToExport());
    if (photos.isEmpty())
        return;
    RCS::ExportOptions options = convOptions_;
    if (options.preserveFolderStructure)
        options.baseFolder = store_.folderURL.get();
    // The check lists the names the run will write, and the run uses the same moment for them.
    const QDateTime start = QDateTime::currentDateTime();
    const QStringList existing = ExportRuns::existingOutputs(photos, *folder, options, start);
    if (!existing.isEmpty()) {
        QMessageBox box(this);
        box.setObjectName(QStringLiteral("overwriteAlert"));
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("덮어쓰기 확인"));
        box.setText(ExportRuns::overwriteMessage(existing));
        box.setInformativeText(ExportRuns::overwriteDetails(existing));
        QPushButton* overwrite = box.addButton(QStringLiteral("덮어쓰기"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.exec();
        if (box.clickedButton() != overwrite)
            return;
    }
    ExportRuns::startConversion(store_, photos, *folder, options, start);
    accept();
}

void ExportView::startExport() {
    const std::optional<QString> folder =
        chooseFolder(exportTarget_ == ExportTarget::lightroom ? QStringLiteral("Lightroom으로 가져올 RAW + XMP 파일을 저장할 폴더를 선택하세요")
                                                             : QStringLiteral("JPG와 RAW 파일을 복사할 대상 폴더를 선택하세요"));
    if (!folder)
        return;
    const QList<PhotoItem> photos = photosToExport();
    const ExportTarget target = exportTarget_;
    const QStringList duplicates =
        target == ExportTarget::lightroom
            ? FileCopyService::findDuplicatesForLightroom(photos, *folder)
            : FileCopyService::findDuplicates(photos, *folder, jpgFolderName_, rawFolderName_,
                                              ExportTypes::singleFolder(contentChoice_, folderLayout_));
    if (!duplicates.isEmpty()) {
        duplicateFiles_ = duplicates;
        pendingExportDestination_ = *folder;
        pendingExportTarget_ = target;
        pendingPhotos_ = photos;
        showDuplicateAlert_ = true;
        presentDuplicateAlert();
        return;
    }
    ExportRuns::FolderSettings settings{contentChoice_, folderLayout_, applyDevelopSettings_, developJPEGQuality_,
                                        jpgFolderName_, rawFolderName_};
    ExportRuns::executeBackgroundExport(store_, photos, target, *folder, DuplicateHandling::overwrite, settings);
    accept();
}

void ExportView::presentDuplicateAlert() {
    auto* alert = new DuplicateAlertView(
        duplicateFiles_, [this] { handleDuplicateChoice(DuplicateHandling::overwrite); },
        [this] { handleDuplicateChoice(DuplicateHandling::rename); },
        [this] { handleDuplicateChoice(DuplicateHandling::skip); },
        [this] {
            showDuplicateAlert_ = false;
            pendingExportDestination_.reset();
            pendingExportTarget_.reset();
            pendingPhotos_.clear();
        },
        this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    duplicateAlert_ = alert;
    alert->open();
}

void ExportView::handleDuplicateChoice(DuplicateHandling handling) {
    showDuplicateAlert_ = false;
    if (!pendingExportDestination_ || !pendingExportTarget_)
        return;
    const QList<PhotoItem> photos = pendingPhotos_;
    const QString destination = *pendingExportDestination_;
    const ExportTarget target = *pendingExportTarget_;
    pendingExportDestination_.reset();
    pendingExportTarget_.reset();
    pendingPhotos_.clear();
    ExportRuns::FolderSettings settings{contentChoice_, folderLayout_, applyDevelopSettings_, developJPEGQuality_,
                                        jpgFolderName_, rawFolderName_};
    ExportRuns::executeBackgroundExport(store_, photos, target, destination, handling, settings);
    accept();
}
