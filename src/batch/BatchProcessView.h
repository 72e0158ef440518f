#pragma once

#include "batch/BatchProcessService.h"
#include "model/PhotoItem.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class PhotoStore;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QWidget;
class WatermarkPreviewView;

// The batch sheet: which photos, what size, which format, which watermark and where to, then a run
// with progress, remaining time, stop and a result line. Every opening starts from the same
// values; nothing is stored and nothing in the store changes. A run goes on when the sheet closes.
class BatchProcessView : public QDialog {
    Q_OBJECT
public:
    enum class SourceMode { selected, filtered, all };
    enum class ResizePreset { original, px4000, px3000, px2000, px1000, px500, custom };

    static QString rawValue(SourceMode mode);      // "선택한 사진", "필터된 사진", "전체 사진"
    static QString rawValue(ResizePreset preset);  // "원본", "4000px" … "직접 입력"
    // The target width a preset gives (custom: the typed number, 0 when it is not one).
    static int targetWidth(ResizePreset preset, const QString& customWidth);

    explicit BatchProcessView(PhotoStore& store, QWidget* parent = nullptr);
    ~BatchProcessView() override;

    // The photos a run would process: folders and the parent-folder row never count.
    QList<PhotoItem> sourcePhotos() const;
    SourceMode sourceMode() const { return sourceMode_; }
    std::optional<QString> destinationURL() const { return destinationURL_; }
    bool isProcessing() const { return isProcessing_; }
    std::optional<QString> resultMessage() const { return resultMessage_; }
    QString eta() const;
    // The options a run started now would use.
    BatchProcessService::Options buildOptions() const;

    void startProcessing();
    void setDestination(const QString& folder);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    QWidget* buildFooter();
    QWidget* sectionHeader(const QString& title, const QString& icon);
    void chooseDestination();
    void chooseLogo();
    void refresh();
    void refreshPreview();
    void finishRun(int success, int failed, bool stopped, const QStringList& failures);

    PhotoStore& store_;

    SourceMode sourceMode_ = SourceMode::selected;
    ResizePreset resizePreset_ = ResizePreset::original;
    QString customWidth_ = QStringLiteral("2000");
    bool maintainAspect_ = true;
    bool autoEnhance_ = false;
    bool denoise_ = false;
    double jpegQuality_ = 0.92;
    BatchProcessService::OutputFormat outputFormat_ = BatchProcessService::OutputFormat::jpeg;
    QString watermarkText_;
    std::optional<QString> watermarkImageURL_;
    BatchProcessService::WatermarkPosition watermarkPosition_ = BatchProcessService::WatermarkPosition::bottomRight;
    double watermarkOpacity_ = 0.5;
    double watermarkFontSize_ = 24;
    double watermarkImageScale_ = 0.15;
    std::optional<QString> destinationURL_;
    bool isProcessing_ = false;
    int processDone_ = 0;
    int processTotal_ = 0;
    double processStartTime_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<QString> resultMessage_;
    bool resultIsError_ = false;
    bool shownOnce_ = false;

    QScrollArea* scroll_ = nullptr;
    QButtonGroup* sourceGroup_ = nullptr;
    QButtonGroup* presetGroup_ = nullptr;
    QButtonGroup* formatGroup_ = nullptr;
    QButtonGroup* positionGroup_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* customField_ = nullptr;
    QCheckBox* aspectToggle_ = nullptr;
    QCheckBox* enhanceToggle_ = nullptr;
    QCheckBox* denoiseToggle_ = nullptr;
    QLabel* correctionNote_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QSlider* qualitySlider_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QLabel* tiff16Note_ = nullptr;
    WatermarkPreviewView* preview_ = nullptr;
    QLineEdit* watermarkField_ = nullptr;
    QLabel* logoName_ = nullptr;
    QPushButton* logoClear_ = nullptr;
    QLabel* fontSizeLabel_ = nullptr;
    QSlider* fontSizeSlider_ = nullptr;
    QLabel* opacityLabel_ = nullptr;
    QSlider* opacitySlider_ = nullptr;
    QWidget* logoScaleRow_ = nullptr;
    QLabel* logoScaleLabel_ = nullptr;
    QSlider* logoScaleSlider_ = nullptr;
    QLabel* destinationLabel_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressCount_ = nullptr;
    QLabel* etaLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
};
