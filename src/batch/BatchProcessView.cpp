#include "batch/BatchProcessView.h"

#include "batch/BatchRunTexts.h"
#include "batch/WatermarkPreviewView.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <system_error>

using BatchProcessService::OutputFormat;
using BatchProcessService::WatermarkPosition;

namespace {

QString secondaryStyle() {
    return QStringLiteral("color: %1;").arg(AppTheme::textSecondary().name(QColor::HexArgb));
}

QLabel* label(const QString& text, double size, QWidget* parent, QFont::Weight weight = QFont::Normal,
              bool secondary = false, bool monospaced = false) {
    auto* l = new QLabel(text, parent);
    QFont f = AppTheme::systemFont(size, weight);
    if (monospaced) f.setFamily(QStringLiteral("Noto Sans Mono CJK KR"));
    l->setFont(f);
    if (secondary) l->setStyleSheet(secondaryStyle());
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A row of exclusive buttons (the segmented picker), with its label in front.
QWidget* segmented(const QString& caption, const QStringList& labels, int checked, QButtonGroup*& group,
                   const QString& name, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!caption.isEmpty()) {
        layout->addWidget(label(caption, 12, row));
        layout->addSpacing(8);
    }
    row->setStyleSheet(QStringLiteral("QToolButton { padding: 3px 9px; border: 1px solid rgba(128,128,128,90); "
                                      "background: rgba(128,128,128,40); } "
                                      "QToolButton:checked { background: %1; color: white; border-color: %1; }")
                           .arg(AppTheme::underWhite(AppTheme::accent()).name()));
    group = new QButtonGroup(row);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(row);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == checked);
        b->setAutoRaise(false);
        b->setFont(AppTheme::systemFont(12));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group->addButton(b, i);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    return row;
}

QSlider* slider(int min, int max, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(min, max);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setValue(value);
    return s;
}

}  // namespace

QString BatchProcessView::rawValue(SourceMode mode) {
    switch (mode) {
    case SourceMode::selected: return QStringLiteral("선택한 사진");
    case SourceMode::filtered: return QStringLiteral("필터된 사진");
    case SourceMode::all: return QStringLiteral("전체 사진");
    }
    return {};
}

QString BatchProcessView::rawValue(ResizePreset preset) {
    switch (preset) {
    case ResizePreset::original: return QStringLiteral("원본");
    case ResizePreset::px4000: return QStringLiteral("4000px");
    case ResizePreset::px3000: return QStringLiteral("3000px");
    case ResizePreset::px2000: return QStringLiteral("2000px");
    case ResizePreset::px1000: return QStringLiteral("1000px");
    case ResizePreset::px500: return QStringLiteral("500px");
    case ResizePreset::custom: return QStringLiteral("직접 입력");
    }
    return {};
}

int BatchProcessView::targetWidth(ResizePreset preset, const QString& customWidth) {
    switch (preset) {
    case ResizePreset::original: return 0;
    case ResizePreset::px4000: return 4000;
    case ResizePreset::px3000: return 3000;
    case ResizePreset::px2000: return 2000;
    case ResizePreset::px1000: return 1000;
    case ResizePreset::px500: return 500;
    case ResizePreset::custom: return BatchRunTexts::customTargetWidth(customWidth);
    }
    return 0;
}

BatchProcessView::BatchProcessView(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("배치 처리"));
    setFixedSize(700, 750);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(buildContent());
    scroll_ = scroll;
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));
    column->addWidget(buildFooter());

    connect(&store_, &PhotoStore::listChanged, this, &BatchProcessView::refresh);
    connect(&store_, &PhotoStore::selectionChanged, this, &BatchProcessView::refresh);
    connect(&store_, &PhotoStore::filtersChanged, this, [this] {
        refresh();
        refreshPreview();
    });
    connect(&store_, &PhotoStore::listChanged, this, &BatchProcessView::refreshPreview);
    refresh();
    refreshPreview();
}

BatchProcessView::~BatchProcessView() = default;

QWidget* BatchProcessView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    auto* icon = new QLabel(header);
    Icons::setPixmap(icon, QStringLiteral("photo.on.rectangle.angled"), Icons::themed(AppTheme::accent()), 20);
    row->addWidget(icon);
    row->addWidget(label(QStringLiteral("배치 처리"), 16, header, QFont::Bold));
    row->addStretch(1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(AppTheme::textSecondary()), 18));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("닫기"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return header;
}

QWidget* BatchProcessView::sectionHeader(const QString& title, const QString& icon) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(w);
    Icons::setPixmap(symbol, icon, Icons::themed(AppTheme::accent()), 12);
    row->addWidget(symbol);
    row->addWidget(label(title, 13, w, QFont::DemiBold));
    row->addStretch(1);
    return w;
}

QWidget* BatchProcessView::buildContent() {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(16);

    // Source
    col->addWidget(sectionHeader(QStringLiteral("소스"), QStringLiteral("photo.stack")));
    col->addWidget(segmented(QStringLiteral("대상"),
                             {rawValue(SourceMode::selected), rawValue(SourceMode::filtered), rawValue(SourceMode::all)},
                             int(sourceMode_), sourceGroup_, QStringLiteral("sourcePicker"), content));
    countLabel_ = label(QString(), 12, content, QFont::Medium, true, true);
    countLabel_->setObjectName(QStringLiteral("sourceCount"));
    col->addWidget(countLabel_);
    connect(sourceGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        sourceMode_ = SourceMode(id);
        refresh();
    });

    // Resize
    col->addWidget(divider(content));
    col->addWidget(sectionHeader(QStringLiteral("리사이즈"), QStringLiteral("arrow.up.left.and.arrow.down.right")));
    QStringList presets;
    for (int i = 0; i <= int(ResizePreset::custom); ++i) presets << rawValue(ResizePreset(i));
    col->addWidget(segmented(QStringLiteral("크기"), presets, int(resizePreset_), presetGroup_,
                             QStringLiteral("resizePicker"), content));
    customRow_ = new QWidget(content);
    {
        auto* row = new QHBoxLayout(customRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(label(QStringLiteral("긴 변:"), 12, customRow_));
        customField_ = new QLineEdit(customWidth_, customRow_);
        customField_->setObjectName(QStringLiteral("customWidth"));
        customField_->setPlaceholderText(QStringLiteral("너비"));
        customField_->setFixedWidth(80);
        row->addWidget(customField_);
        row->addWidget(label(QStringLiteral("px"), 12, customRow_, QFont::Normal, true));
        row->addStretch(1);
    }
    col->addWidget(customRow_);
    aspectToggle_ = new QCheckBox(QStringLiteral("비율 유지"), content);
    aspectToggle_->setFont(AppTheme::systemFont(12));
    aspectToggle_->setChecked(maintainAspect_);
    col->addWidget(aspectToggle_);
    connect(presetGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        resizePreset_ = ResizePreset(id);
        refresh();
        refreshPreview();
    });
    connect(customField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        customWidth_ = t;
        refreshPreview();
    });
    connect(aspectToggle_, &QCheckBox::toggled, this, [this](bool on) {
        maintainAspect_ = on;
        refreshPreview();
    });

    // Automatic correction, when the application has the image services for it.
    const BatchProcessService::Corrections& corrections = BatchProcessService::corrections();
    if (corrections.enhance || corrections.denoise) {
        col->addWidget(divider(content));
        col->addWidget(sectionHeader(QStringLiteral("자동 보정"), QStringLiteral("wand.and.stars")));
        const auto toggle = [&](const QString& text, const char* name, bool& value) {
            auto* box = new QCheckBox(text, content);
            box->setObjectName(QLatin1String(name));
            box->setFont(AppTheme::systemFont(12));
            col->addWidget(box);
            connect(box, &QCheckBox::toggled, this, [&value](bool on) { value = on; });
            return box;
        };
        if (corrections.enhance) enhanceToggle_ = toggle(QStringLiteral("색감·톤 자동 보정"), "autoEnhance", autoEnhance_);
        if (corrections.denoise) denoiseToggle_ = toggle(QStringLiteral("노이즈 감소"), "denoise", denoise_);
        correctionNote_ = label(QString(), 11, content, QFont::Normal, true);
        correctionNote_->setObjectName(QStringLiteral("correctionNote"));
        col->addWidget(correctionNote_);
    }

    // Output format
    col->addWidget(divider(content));
    col->addWidget(sectionHeader(QStringLiteral("출력 형식"), QStringLiteral("doc")));
    QStringList formats;
    for (OutputFormat f : BatchProcessService::allOutputFormats()) formats << BatchProcessService::rawValue(f);
    col->addWidget(segmented(QStringLiteral("형식"), formats, int(outputFormat_), formatGroup_,
                             QStringLiteral("formatPicker"), content));
    qualityRow_ = new QWidget(content);
    {
        auto* row = new QHBoxLayout(qualityRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(QStringLiteral("JPEG 품질:"), 12, qualityRow_));
        qualitySlider_ = slider(50, 100, qRound(jpegQuality_ * 100), qualityRow_);
        qualitySlider_->setObjectName(QStringLiteral("qualitySlider"));
        row->addWidget(qualitySlider_, 1);
        qualityLabel_ = label(QString(), 12, qualityRow_, QFont::Bold, false, true);
        qualityLabel_->setFixedWidth(40);
        row->addWidget(qualityLabel_);
    }
    col->addWidget(qualityRow_);
    tiff16Note_ = label(QStringLiteral("RAW 파일이 있으면 16비트 깊이를 유지합니다"), 11, content, QFont::Normal, true);
    col->addWidget(tiff16Note_);
    connect(formatGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        outputFormat_ = OutputFormat(id);
        refresh();
    });
    connect(qualitySlider_, &QSlider::valueChanged, this, [this](int v) {
        jpegQuality_ = v / 100.0;
        refresh();
    });

    // Watermark
    col->addWidget(divider(content));
    col->addWidget(sectionHeader(QStringLiteral("워터마크"), QStringLiteral("textformat")));
    auto* wmRow = new QHBoxLayout;
    wmRow->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(label(QStringLiteral("미리보기"), 10, content, QFont::Medium, true));
    auto* frame = new QFrame(content);
    frame->setFixedSize(240, 160);
    frame->setStyleSheet(QStringLiteral("QFrame { background: black; border-radius: 6px; }"));
    preview_ = new WatermarkPreviewView(frame);
    preview_->setObjectName(QStringLiteral("watermarkPreview"));
    preview_->setGeometry(0, 0, 240, 160);
    left->addWidget(frame);
    left->addStretch(1);
    wmRow->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    watermarkField_ = new QLineEdit(content);
    watermarkField_->setObjectName(QStringLiteral("watermarkText"));
    watermarkField_->setPlaceholderText(QStringLiteral("워터마크 텍스트"));
    watermarkField_->setFont(AppTheme::systemFont(11));
    right->addWidget(watermarkField_);
    auto* logoRow = new QHBoxLayout;
    logoRow->setSpacing(6);
    logoName_ = label(QString(), 10, content, QFont::Normal, true);
    logoName_->setObjectName(QStringLiteral("logoName"));
    logoRow->addWidget(logoName_);
    logoClear_ = new QPushButton(QStringLiteral("X"), content);
    logoClear_->setFont(AppTheme::systemFont(9));
    logoClear_->setFixedWidth(24);
    logoRow->addWidget(logoClear_);
    logoRow->addStretch(1);
    auto* chooseLogo = new QPushButton(QStringLiteral("로고 선택"), content);
    chooseLogo->setFont(AppTheme::systemFont(10));
    logoRow->addWidget(chooseLogo);
    right->addLayout(logoRow);
    QStringList positions;
    for (WatermarkPosition p : BatchProcessService::allWatermarkPositions()) positions << BatchProcessService::rawValue(p);
    right->addWidget(segmented(QStringLiteral("위치"), positions, int(watermarkPosition_), positionGroup_,
                               QStringLiteral("positionPicker"), content));
    auto* sliders = new QHBoxLayout;
    sliders->setSpacing(8);
    auto* sizeCol = new QVBoxLayout;
    sizeCol->setSpacing(2);
    fontSizeLabel_ = label(QString(), 9, content, QFont::Normal, true);
    fontSizeSlider_ = slider(12, 72, int(watermarkFontSize_), content);
    fontSizeSlider_->setObjectName(QStringLiteral("fontSizeSlider"));
    sizeCol->addWidget(fontSizeLabel_);
    sizeCol->addWidget(fontSizeSlider_);
    auto* opacityCol = new QVBoxLayout;
    opacityCol->setSpacing(2);
    opacityLabel_ = label(QString(), 9, content, QFont::Normal, true);
    // 0.1 … 1.0 in steps of 0.05
    opacitySlider_ = slider(2, 20, qRound(watermarkOpacity_ / 0.05), content);
    opacitySlider_->setObjectName(QStringLiteral("opacitySlider"));
    opacityCol->addWidget(opacityLabel_);
    opacityCol->addWidget(opacitySlider_);
    sliders->addLayout(sizeCol);
    sliders->addLayout(opacityCol);
    right->addLayout(sliders);
    logoScaleRow_ = new QWidget(content);
    {
        auto* row = new QHBoxLayout(logoScaleRow_);
        row->setContentsMargins(0, 0, 0, 0);
        logoScaleLabel_ = label(QString(), 9, logoScaleRow_, QFont::Normal, true);
        logoScaleSlider_ = slider(5, 40, qRound(watermarkImageScale_ * 100), logoScaleRow_);
        logoScaleSlider_->setObjectName(QStringLiteral("logoScaleSlider"));
        row->addWidget(logoScaleLabel_);
        row->addWidget(logoScaleSlider_, 1);
    }
    right->addWidget(logoScaleRow_);
    right->addStretch(1);
    wmRow->addLayout(right, 1);
    col->addLayout(wmRow);

    connect(watermarkField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        watermarkText_ = t;
        refreshPreview();
    });
    connect(logoClear_, &QPushButton::clicked, this, [this] {
        watermarkImageURL_.reset();
        refresh();
        refreshPreview();
    });
    connect(chooseLogo, &QPushButton::clicked, this, &BatchProcessView::chooseLogo);
    connect(positionGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        watermarkPosition_ = WatermarkPosition(id);
        refreshPreview();
    });
    connect(fontSizeSlider_, &QSlider::valueChanged, this, [this](int v) {
        watermarkFontSize_ = v;
        refresh();
        refreshPreview();
    });
    connect(opacitySlider_, &QSlider::valueChanged, this, [this](int v) {
        watermarkOpacity_ = v * 0.05;
        refresh();
        refreshPreview();
    });
    connect(logoScaleSlider_, &QSlider::valueChanged, this, [this](int v) {
        watermarkImageScale_ = v / 100.0;
        refresh();
        refreshPreview();
    });

    // Destination
    col->addWidget(divider(content));
    col->addWidget(sectionHeader(QStringLiteral("저장 위치"), QStringLiteral("folder")));
    auto* destRow = new QHBoxLayout;
    destinationLabel_ = label(QString(), 12, content);
    destinationLabel_->setObjectName(QStringLiteral("destination"));
    destinationLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    destRow->addWidget(destinationLabel_, 1);
    auto* choose = new QPushButton(QStringLiteral("선택..."), content);
    choose->setFont(AppTheme::systemFont(11));
    connect(choose, &QPushButton::clicked, this, &BatchProcessView::chooseDestination);
    destRow->addWidget(choose);
    col->addLayout(destRow);

    // Progress and result
    progressBlock_ = new QWidget(content);
    {
        auto* block = new QVBoxLayout(progressBlock_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(8);
        block->addWidget(divider(progressBlock_));
        progressBar_ = new QProgressBar(progressBlock_);
        progressBar_->setRange(0, 1000);
        progressBar_->setTextVisible(false);
        block->addWidget(progressBar_);
        auto* row = new QHBoxLayout;
        progressCount_ = label(QString(), 12, progressBlock_, QFont::Bold, false, true);
        progressCount_->setObjectName(QStringLiteral("progressCount"));
        etaLabel_ = label(QString(), 11, progressBlock_, QFont::Normal, true, true);
        etaLabel_->setObjectName(QStringLiteral("eta"));
        row->addWidget(progressCount_);
        row->addStretch(1);
        row->addWidget(etaLabel_);
        block->addLayout(row);
    }
    col->addWidget(progressBlock_);
    resultLabel_ = label(QString(), 13, content, QFont::Medium);
    resultLabel_->setObjectName(QStringLiteral("resultMessage"));
    resultLabel_->setWordWrap(true);
    resultLabel_->setMargin(8);
    col->addWidget(resultLabel_);
    col->addStretch(1);
    return content;
}

QWidget* BatchProcessView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 12);
    auto* close = new QPushButton(QStringLiteral("닫기"), footer);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape closes the dialog too
    row->addWidget(close);
    row->addStretch(1);
    stopButton_ = new QPushButton(QStringLiteral("중지"), footer);
    stopButton_->setAutoDefault(false);
    stopButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 4px 14px; "
                                              "border-radius: 5px; }")
                                   .arg(AppTheme::underWhite(QColor(0xd9, 0x34, 0x2b)).name()));
    connect(stopButton_, &QPushButton::clicked, this, [this] { cancelled_->store(true); });
    row->addWidget(stopButton_);
    startButton_ = new QPushButton(QStringLiteral("시작"), footer);
    startButton_->setDefault(true);  // Return
    connect(startButton_, &QPushButton::clicked, this, &BatchProcessView::startProcessing);
    row->addWidget(startButton_);
    return footer;
}

void BatchProcessView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    sourceMode_ = store_.selectedPhotoIDs->size() >= 2 ? SourceMode::selected : SourceMode::filtered;
    if (QAbstractButton* b = sourceGroup_->button(int(sourceMode_))) b->setChecked(true);
    if (store_.folderURL())
        destinationURL_ = QDir(*store_.folderURL()).filePath(QStringLiteral("BatchOutput"));
    refresh();
    refreshPreview();
}

QList<PhotoItem> BatchProcessView::sourcePhotos() const {
    QList<PhotoItem> out;
    auto keep = [](const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; };
    switch (sourceMode_) {
    case SourceMode::selected: {
        const QSet<QUuid>& ids = store_.selectedPhotoIDs();
        for (const PhotoItem& p : store_.photos())
            if (keep(p) && ids.contains(p.id)) out.append(p);
        break;
    }
    case SourceMode::filtered:
        for (const PhotoItem& p : store_.filteredPhotos())
            if (keep(p)) out.append(p);
        break;
    case SourceMode::all:
        for (const PhotoItem& p : store_.photos())
            if (keep(p)) out.append(p);
        break;
    }
    return out;
}

QString BatchProcessView::eta() const {
    return BatchRunTexts::etaText(processDone_, processTotal_, Clock::current().now() - processStartTime_);
}

BatchProcessService::Options BatchProcessView::buildOptions() const {
    BatchProcessService::Options o;
    o.targetWidth = targetWidth(resizePreset_, customWidth_);
    o.targetHeight = 0;
    o.maintainAspect = maintainAspect_;
    o.autoEnhance = autoEnhance_;
    o.denoise = denoise_;
    o.quality = jpegQuality_;
    o.format = outputFormat_;
    o.watermarkText = watermarkText_;
    o.watermarkImageURL = watermarkImageURL_;
    o.watermarkPosition = watermarkPosition_;
    o.watermarkOpacity = watermarkOpacity_;
    o.watermarkFontSize = watermarkFontSize_;
    o.watermarkImageScale = watermarkImageScale_;
    return o;
}

void BatchProcessView::setDestination(const QString& folder) {
    destinationURL_ = folder;
    refresh();
}

void BatchProcessView::startProcessing() {
    if (isProcessing_ || !destinationURL_) return;
    const QList<PhotoItem> photos = sourcePhotos();
    if (photos.isEmpty()) return;
    const QString destination = *destinationURL_;
    // A folder that cannot be made is not a stop: every photo then fails with its reason.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(destination.toStdString()), ignored);

    isProcessing_ = true;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    processDone_ = 0;
    processTotal_ = int(photos.size());
    processStartTime_ = Clock::current().now();
    resultMessage_.reset();
    resultIsError_ = false;
    refresh();
    scroll_->ensureWidgetVisible(progressBlock_);

    const BatchProcessService::Options options = buildOptions();
    QPointer<BatchProcessView> self(this);
    std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    ConcurrentQueue::global(Qos::userInitiated).async([self, photos, options, destination, cancelled] {
        QStringList failures;
        const auto [success, failed] = BatchProcessService::process(
            photos, options, destination,
            [self](int done, int total) {
                // Already on the main thread; a closed sheet drops it.
                if (!self) return;
                self->processDone_ = done;
                self->processTotal_ = total;
                self->refresh();
            },
            [cancelled] { return cancelled->load(); }, &failures);
        const bool stopped = cancelled->load();
        MainQueue::async([self, success = success, failed = failed, stopped, failures] {
            if (self) self->finishRun(success, failed, stopped, failures);
        });
    });
}

void BatchProcessView::finishRun(int success, int failed, bool stopped, const QStringList& failures) {
    isProcessing_ = false;
    const double elapsed = Clock::current().now() - processStartTime_;
    resultMessage_ = BatchRunTexts::resultLine(success, failed, elapsed, stopped && success + failed < processTotal_);
    // Each failed photo with its reason, and the run is not shown as a success.
    if (!failures.isEmpty()) *resultMessage_ += QLatin1Char('\n') + BatchRunTexts::failureLines(failures);
    resultIsError_ = failed > 0;
    refresh();
    scroll_->ensureWidgetVisible(resultLabel_);
}

void BatchProcessView::chooseDestination() {
    auto* dialog = new QFileDialog(this, QStringLiteral("배치 처리 결과를 저장할 폴더를 선택하세요"));
    dialog->setObjectName(QStringLiteral("destinationChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    if (destinationURL_) dialog->setDirectory(*destinationURL_);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (!folder.isEmpty()) setDestination(folder);
    });
    dialog->open();
}

void BatchProcessView::chooseLogo() {
    auto* dialog = new QFileDialog(this, QStringLiteral("로고 선택"));
    dialog->setObjectName(QStringLiteral("logoChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(QStringLiteral("이미지 (*.png *.PNG *.jpg *.jpeg *.JPG *.JPEG *.tif *.tiff *.TIF *.TIFF)"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        watermarkImageURL_ = file.isEmpty() ? std::nullopt : std::optional<QString>(file);
        refresh();
        refreshPreview();
    });
    dialog->open();
}

void BatchProcessView::refresh() {
    countLabel_->setText(QStringLiteral("%1장").arg(sourcePhotos().size()));
    customRow_->setVisible(resizePreset_ == ResizePreset::custom);
    qualityRow_->setVisible(outputFormat_ == OutputFormat::jpeg);
    qualityLabel_->setText(QStringLiteral("%1%").arg(int(jpegQuality_ * 100 + 1e-9)));
    tiff16Note_->setVisible(outputFormat_ == OutputFormat::tiff16);
    if (correctionNote_) {
        // A 16-bit output keeps its depth: the corrections work on 8-bit pictures only.
        const bool deep = outputFormat_ == OutputFormat::tiff16;
        for (QCheckBox* box : {enhanceToggle_, denoiseToggle_})
            if (box) box->setEnabled(!deep);
        const auto& usesModel = BatchProcessService::corrections().usesModel;
        correctionNote_->setText(deep ? QStringLiteral("16bit TIFF에는 자동 보정을 적용하지 않습니다")
                                 : usesModel && usesModel() ? QStringLiteral("보정 모델(PhotoEnhancer)로 보정합니다")
                                                            : QStringLiteral("보정 모델이 없어 기본 필터로 보정합니다"));
    }

    const bool hasLogo = watermarkImageURL_.has_value();
    logoName_->setVisible(hasLogo);
    logoClear_->setVisible(hasLogo);
    logoName_->setText(hasLogo ? QFileInfo(*watermarkImageURL_).fileName() : QString());
    logoScaleRow_->setVisible(hasLogo);
    fontSizeLabel_->setText(QStringLiteral("크기 %1pt").arg(int(watermarkFontSize_)));
    opacityLabel_->setText(QStringLiteral("투명도 %1%").arg(int(watermarkOpacity_ * 100 + 1e-9)));
    logoScaleLabel_->setText(QStringLiteral("로고 크기 %1%").arg(int(watermarkImageScale_ * 100 + 1e-9)));

    if (destinationURL_) {
        const QString name = QFileInfo(*destinationURL_).fileName();
        destinationLabel_->setText(
            destinationLabel_->fontMetrics().elidedText(name.isEmpty() ? *destinationURL_ : name, Qt::ElideMiddle, 480));
        destinationLabel_->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(128,128,128,26); border-radius: 4px; padding: 4px 8px; }"));
    } else {
        destinationLabel_->setText(QStringLiteral("폴더를 선택하세요"));
        destinationLabel_->setStyleSheet(secondaryStyle());
    }

    progressBlock_->setVisible(isProcessing_);
    progressBar_->setValue(int(BatchRunTexts::progressFraction(processDone_, processTotal_) * 1000));
    progressCount_->setText(QStringLiteral("%1 / %2").arg(processDone_).arg(processTotal_));
    const QString remaining = isProcessing_ ? eta() : QString();
    etaLabel_->setText(remaining);
    etaLabel_->setVisible(!remaining.isEmpty());

    resultLabel_->setVisible(resultMessage_.has_value());
    resultLabel_->setText(resultMessage_.value_or(QString()));
    const QColor tone = resultIsError_ ? AppTheme::error() : AppTheme::systemGreen();
    resultLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,26); border-radius: 6px; }")
                                    .arg(tone.name())
                                    .arg(tone.red())
                                    .arg(tone.green())
                                    .arg(tone.blue()));

    stopButton_->setVisible(isProcessing_);
    startButton_->setVisible(!isProcessing_);
    startButton_->setEnabled(!sourcePhotos().isEmpty() && destinationURL_.has_value());
}

void BatchProcessView::refreshPreview() {
    WatermarkPreviewView::State s;
    for (const PhotoItem& p : store_.filteredPhotos()) {
        if (!p.isFolder && !p.isParentFolder) {
            s.photo = p;
            break;
        }
    }
    s.text = watermarkText_;
    s.imageURL = watermarkImageURL_;
    s.position = watermarkPosition_;
    s.opacity = watermarkOpacity_;
    s.fontSize = watermarkFontSize_;
    s.imageScale = watermarkImageScale_;
    if (s.photo) {
        // The copy's size decides the watermark's size in it; the header alone gives it.
        QImageReader reader(s.photo->displayURL());
        QSize upright = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) upright.transpose();
        if (upright.isValid() && !upright.isEmpty()) s.outputSize = BatchProcessService::wantedSize(upright, buildOptions());
    }
    preview_->setState(s);
}
