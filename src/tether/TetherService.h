#pragma once

#include "tether/CameraBackend.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;
class UserDefaults;

// The tethered camera: watches the bus for cameras, opens a session with one, keeps its battery
// level and a status text, fires the shutter on request, and downloads every new file into the
// output folder under its final name before handing it to `onNewPhoto`. Lives on the main thread;
// every camera call runs in order on the service's own queue, and results come back to the main
// thread. Its owner (the tethering screen) calls stopBrowsing() before releasing it.
class TetherService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* outputFolderKey = "tetherOutputFolder";
    static constexpr const char* filenamePrefixKey = "tetherFilenamePrefix";
    static constexpr const char* sequenceNumberKey = "tetherSequenceNumber";

    // `backend` nullptr: the cameras through libgphoto2. `defaults` nullptr: the standard settings.
    explicit TetherService(std::unique_ptr<CameraBackend> backend = nullptr, UserDefaults* defaults = nullptr,
                           QObject* parent = nullptr);
    ~TetherService() override;

    // ---- published state (main thread) ----
    bool isActive() const { return isActive_; }
    QString cameraName() const { return cameraName_; }
    std::optional<int> batteryLevel() const { return batteryLevel_; }
    int captureCount() const { return captureCount_; }
    std::optional<QString> latestPhotoURL() const { return latestPhotoURL_; }
    QString statusMessage() const { return statusMessage_; }
    bool isConnected() const { return isConnected_; }
    bool canTriggerShutter() const { return canTriggerShutter_; }
    QString outputFolder() const;
    QString filenamePrefix() const;
    qint64 sequenceNumber() const;
    // Each writes its setting at once.
    void setOutputFolder(const QString& folder);
    void setFilenamePrefix(const QString& prefix);
    void setSequenceNumber(qint64 number);

    // Called on the main thread with each downloaded file under its final name, after the count,
    // the latest file and the status have been updated.
    std::function<void(const QString& path)> onNewPhoto;

    void startBrowsing();
    void stopBrowsing();
    void triggerShutter();

    // ---- timing (seconds; tests shorten them) ----
    double browseInterval = 2.0;
    double statusInterval = 5.0;
    double pollInterval = 2.0;

    // Whether the device looks like a memory card rather than a camera.
    static bool isMemoryCardDevice(const CameraDevice& device);
    bool isPolling() const { return pollingTimer_.isActive(); }
    bool hasStatusTimer() const { return statusTimer_.isActive(); }
    // Waits until the camera queue has no work (tests).
    void waitForIdle();

signals:
    void changed();

private:
    struct Worker;  // what the camera queue owns

    void browseTick();
    void handleDevices(const QList<CameraDevice>& devices);
    void deviceAdded(const CameraDevice& device);
    void sessionOpened(const CameraDevice& device, quint64 generation, const QString& error,
                       const CameraCapabilities& caps, std::optional<int> battery, const QList<CameraFileRef>& files);
    void cameraRemovedByBus(const CameraDevice& device);
    void sessionFailed(quint64 generation, const QString& error);
    void disconnectCamera();
    void startStatusPolling();
    void startPollingMode();
    void pumpEvents(quint64 generation);
    void handleEvent(quint64 generation, const CameraEvent& event);
    void pollForNewFiles();
    void filesAdded(bool fromCard, const QList<CameraFileRef>& files);
    void ensureOutputFolder();
    void downloadFinished(const QString& key, const QString& cameraName, const QString& finalPath,
                          const QString& error);
    void setStatus(const QString& text);
    void publish();

    UserDefaults& defaults_;
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<SerialQueue> queue_;

    bool isActive_ = false;
    QString cameraName_;
    std::optional<int> batteryLevel_;
    int captureCount_ = 0;
    std::optional<QString> latestPhotoURL_;
    QString statusMessage_;
    bool isConnected_ = false;
    bool canTriggerShutter_ = false;
    CameraCapabilities caps_;

    std::optional<CameraDevice> camera_;
    std::optional<CameraDevice> sdCardDevice_;
    quint64 cameraGeneration_ = 0;  // advanced by every new or dropped camera session
    quint64 cardGeneration_ = 0;
    QList<CameraDevice> knownDevices_;
    bool browseInFlight_ = false;
    quint64 browseSession_ = 0;  // counts stops: listings of an earlier session are dropped
    bool pollInFlight_ = false;
    QSet<QString> knownFileNames_;  // camera paths
    QSet<QString> pendingDownloads_;

    QTimer browseTimer_;
    QTimer statusTimer_;
    QTimer pollingTimer_;
};
