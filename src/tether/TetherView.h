#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class PhotoStore;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class TetherService;

namespace TetherViewDetail {
class StatusIndicator;
class PreviewPanel;
}  // namespace TetherViewDetail

// The tethered-shooting screen: on the left the connection, the camera, a USB-mode help banner,
// the output folder, the file-name template, the shutter and the counters; on the right the last
// photo that arrived. It owns the tether service, starts browsing when shown and stops when
// hidden, and hands every downloaded file to the photo intake.
class TetherView : public QWidget {
    Q_OBJECT
public:
    // `service` nullptr: a service for the cameras on the bus.
    explicit TetherView(PhotoStore& store, std::unique_ptr<TetherService> service = nullptr,
                        QWidget* parent = nullptr);
    ~TetherView() override;

    TetherService& tether() { return *tether_; }
    const QImage& previewImage() const { return previewImage_; }

    // "battery." + bucket: 76-100 "100", 51-75 "75", 26-50 "50", 1-25 "25", else "0".
    static QString batterySymbol(int level);
    QString statusTitle() const;
    QColor statusColor() const;
    // The ring's scale while it pulses.
    double pulseScale() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* controlPanel();
    QWidget* connectionStatusSection();
    QWidget* tetheringModeHelpBanner();
    QWidget* cameraInfoSection();
    QWidget* outputFolderSection();
    QWidget* filenameTemplateSection();
    QWidget* remoteShutterSection();
    QWidget* captureStatsSection();
    QWidget* helpLine(const QString& brand, const QString& steps, QWidget* parent);
    QWidget* infoRow(const QString& icon, const QString& label, QLabel** value, QLabel** symbol, QWidget* parent);
    QWidget* divider(QWidget* parent);
    void selectOutputFolder();
    void refresh();

    PhotoStore& store_;
    std::unique_ptr<TetherService> tether_;
    QImage previewImage_;

    TetherViewDetail::StatusIndicator* indicator_ = nullptr;
    TetherViewDetail::PreviewPanel* preview_ = nullptr;
    QLabel* statusTitle_ = nullptr;
    QLabel* statusMessage_ = nullptr;
    QWidget* cameraInfo_ = nullptr;
    QWidget* cameraInfoDivider_ = nullptr;
    QLabel* modelValue_ = nullptr;
    QWidget* batteryRow_ = nullptr;
    QLabel* batteryValue_ = nullptr;
    QLabel* batteryIcon_ = nullptr;
    QWidget* helpBanner_ = nullptr;
    QWidget* helpBannerDivider_ = nullptr;
    QLabel* folderName_ = nullptr;
    QLabel* folderPath_ = nullptr;
    QLabel* sample_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QSpinBox* stepper_ = nullptr;
    QLabel* example_ = nullptr;
    QWidget* shutter_ = nullptr;
    QWidget* shutterDivider_ = nullptr;
    QPushButton* shutterButton_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* latest_ = nullptr;
    QLabel* latestName_ = nullptr;
};
