#pragma once

#include "adjustments/DevelopSettings.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CropEditorView;
class DevelopStore;
class DoubleClickResetSlider;
class QLabel;
class QToolButton;

// Crop and straighten the shown photo inside the preview. The editor covers the preview area; a
// floating toolbar near the bottom offers the aspect presets, the straighten slider with its
// read-out, Cancel (Escape) and Crop (Return). Until Crop everything is a draft. Crop stores the
// rectangle, its aspect label and the rotation in the photo's record; Cancel puts back those three
// fields as they were when the overlay opened and keeps every other change made meanwhile. Both
// then call the dismiss action. The picture given must be the unadjusted one (the chain crops
// the rendered image). Where the application gives them, a proposed crop, the attention heat map
// and horizon levelling help with the draft. Main thread.
class InlineCropOverlay : public QWidget {
    Q_OBJECT
public:
    struct AspectPreset {
        QString id;
        QString label;
        std::optional<double> ratio;
        bool isOriginal = false;
        bool operator==(const AspectPreset&) const = default;
    };
    static const std::vector<AspectPreset>& presets();

    // Image services of the analysis area, filled by the application; each fills in its button
    // only when set. They run off the main thread on a copy of the picture.
    struct Assists {
        // A crop proposal (normalised, top-left origin) for a wanted pixel aspect; nothing: free.
        std::function<QRectF(const QImage& image, std::optional<double> aspect)> suggestCrop;
        // Where the eye goes, as a picture of the image's size laid over it; null when unknown.
        std::function<QImage(const QImage& image)> attentionHeatmap;
        // The clockwise turn in degrees that levels the horizon; nothing when there is none to level.
        std::function<std::optional<double>(const QImage& image)> levellingTurn;
    };
    static Assists& assists();

    InlineCropOverlay(const QString& photoPath, const QImage& image, DevelopStore& store,
                      std::function<void()> onDismiss, QWidget* parent = nullptr);

    // Reads the stored record into the draft (done on construction).
    void initializeDraft();
    void selectPreset(const QString& id);
    void confirmCrop();
    void cancel();

    QRectF draftRect() const { return draftRect_; }
    QString draftAspectLabel() const { return draftAspectLabel_; }
    std::optional<double> currentAspectRatio() const;
    QString displayLabel() const;
    // "%+.1f°"
    static QString rotationText(double degrees);

    CropEditorView* editor() const { return editor_; }
    DoubleClickResetSlider* rotationSlider() const { return slider_; }
    QWidget* toolbar() const { return toolbar_; }
    QToolButton* presetButton() const { return presetButton_; }
    QToolButton* cropButton() const { return cropButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    QToolButton* autoCropButton() const { return autoCropButton_; }
    QToolButton* levelButton() const { return levelButton_; }
    QToolButton* heatmapButton() const { return heatmapButton_; }

    // The assists, as their buttons run them.
    void suggestCrop();
    void levelHorizon();
    void setHeatmapShown(bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    void placeChildren();
    void syncControls();
    void dismiss();

    QString photoPath_;
    QImage image_;
    DevelopStore& store_;
    std::function<void()> onDismiss_;
    QRectF draftRect_{0, 0, 1, 1};
    double draftRotation_ = 0;
    QString draftAspectLabel_ = QStringLiteral("Original");
    DevelopSettings initialSettings_;
    bool dismissed_ = false;

    CropEditorView* editor_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QToolButton* presetButton_ = nullptr;
    DoubleClickResetSlider* slider_ = nullptr;
    QLabel* readout_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QToolButton* cropButton_ = nullptr;
    QToolButton* autoCropButton_ = nullptr;
    QToolButton* levelButton_ = nullptr;
    QToolButton* heatmapButton_ = nullptr;
    QLabel* assistMessage_ = nullptr;
};
