#pragma once

#include "export/ExportTypes.h"
#include "export/FileCopyService.h"
#include "export/RAWConversionService.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <optional>

#include "export/DuplicateAlertView.h"
class PhotoStore;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
namespace ExportWidgets {
class SegmentRow;
}

// The export sheet: hands the chosen photos on to a folder (JPG and RAW sub-folders or one
// folder), for Lightroom (each RAW or only file with a rating sidecar) or as JPEGs converted from
// RAW. Each presentation starts from the defaults; the runs it starts close it and report through
// the store (progress overlays, toast) and the file manager.
class ExportView : public QDialog {
    Q_OBJECT
public:
    explicit ExportView(PhotoStore& store, QWidget* parent = nullptr);
    ~ExportView() override;

    // ---- state (main thread) ----
    ExportMode exportMode() const { return exportMode_; }
    ExportTarget exportTarget() const { return exportTarget_; }
    ContentChoice contentChoice() const { return contentChoice_; }
    FolderLayout folderLayout() const { return folderLayout_; }
    const RAWConversionService::ExportOptions& convOptions() const { return convOptions_; }
    RAWConversionService::ExportOptions& convOptions() { return convOptions_; }
    void setExportMode(ExportMode mode);
    void setExportTarget(ExportTarget target);
    void setContentChoice(ContentChoice choice);
    void setFolderLayout(FolderLayout layout);
    bool showDuplicateAlert() const { return showDuplicateAlert_; }
    const QStringList& duplicateFiles() const { return duplicateFiles_; }
    DuplicateAlertView* duplicateAlert() const { return duplicateAlert_; }

    // The photos an export or conversion covers, by the photo-set choice.
    QList<PhotoItem> photosToExport() const;

    // Summary counts of photosToExport (folder rows are not counted).
    struct Summary {
        int rawCount = 0;
        int ratedCount = 0;
        int videoCount = 0;
        int markerSidecarCount = 0;
        int photoCount = 0;
        int entries = 0;
        int adjustedCount = 0;  // entries with develop adjustments
    };
    static Summary summarize(const QList<PhotoItem>& photos);
    // The lines the summary shows for a target.
    static QStringList summaryLines(ExportTarget target, const Summary& summary);
    // What happens to the adjusted photos: written as adjusted JPEGs at `quality` (0...1) when the
    // run writes JPEGs, otherwise left out; nothing when no photo is adjusted.
    static std::optional<QString> adjustmentLine(ExportTarget target, ContentChoice content, int adjustedCount,
                                                 double quality);

    // ---- actions ----
    void startConversion();
    void startExport();
    void handleDuplicateChoice(DuplicateHandling handling);

    // Applies the custom long-edge text (100...20000 is stored; anything else is ignored).
    void setCustomResolutionText(const QString& text);
    static std::optional<int> parseCustomResolution(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildConversionSettings();
    QWidget* buildLightroomNote();
    QWidget* buildWhatAndWhere();
    QWidget* buildSummary();
    QWidget* buildBackgroundRow();
    QWidget* buildButtons();
    void refresh();
    void refreshProgress();
    void scheduleFit();
    void refreshConversionControls();
    void applyInitialTarget();
    void presentDuplicateAlert();
    std::optional<QString> chooseFolder(const QString& message);

    PhotoStore& store_;
    ExportMode exportMode_ = ExportMode::selected;
    ExportTarget exportTarget_ = ExportTarget::folder;
    bool didApplyInitialTarget_ = false;
    ContentChoice contentChoice_ = ContentChoice::all;
    FolderLayout folderLayout_ = FolderLayout::separate;
    // Photos with adjustments are exported as adjusted JPEGs; the others are copied unchanged.
    const bool applyDevelopSettings_ = true;
    const double developJPEGQuality_ = 0.92;
    const QString jpgFolderName_ = QStringLiteral("JPG");
    const QString rawFolderName_ = QStringLiteral("RAW");
    bool showDuplicateAlert_ = false;
    QStringList duplicateFiles_;
    std::optional<QString> pendingExportDestination_;
    std::optional<ExportTarget> pendingExportTarget_;
    QList<PhotoItem> pendingPhotos_;
    RAWConversionService::ExportOptions convOptions_;
    QString customResolutionText_ = QStringLiteral("3000");
    int entries_ = 0;
    bool fitPending_ = false;

    // Widgets.
    ExportWidgets::SegmentRow* targetRow_ = nullptr;
    QWidget* conversion_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QLineEdit* customSize_ = nullptr;
    QLabel* customUnit_ = nullptr;
    QComboBox* dpi_ = nullptr;
    QComboBox* quality_ = nullptr;
    QComboBox* colorSpace_ = nullptr;
    QComboBox* sharpening_ = nullptr;
    QWidget* unsharpBox_ = nullptr;
    QSlider* amount_ = nullptr;
    QSlider* radius_ = nullptr;
    QSlider* threshold_ = nullptr;
    QLabel* amountText_ = nullptr;
    QLabel* radiusText_ = nullptr;
    QLabel* thresholdText_ = nullptr;
    QWidget* editorialNote_ = nullptr;
    QWidget* haloNote_ = nullptr;
    QComboBox* pattern_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QCheckBox* preserve_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressCounter_ = nullptr;
    QLabel* progressETA_ = nullptr;
    QWidget* lightroomNote_ = nullptr;
    ExportWidgets::SegmentRow* modeRow_ = nullptr;
    QWidget* whatAndWhere_ = nullptr;
    ExportWidgets::SegmentRow* contentRow_ = nullptr;
    QWidget* wherePart_ = nullptr;
    ExportWidgets::SegmentRow* layoutRow_ = nullptr;
    QLabel* layoutNote_ = nullptr;
    QVBoxLayout* summaryLines_ = nullptr;
    QFrame* summary_ = nullptr;
    QWidget* backgroundRow_ = nullptr;
    QLabel* backgroundCounter_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPointer<DuplicateAlertView> duplicateAlert_;
};
