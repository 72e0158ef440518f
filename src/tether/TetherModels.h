#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The vocabulary of a maker-neutral tethering layer: remotely controlled settings and their state,
// camera events, camera makers, a controller interface with one adapter per maker and a
// coordinator. They carry data only; the tether service talks to cameras directly.
enum class CameraProperty {
    iso,
    aperture,
    shutterSpeed,
    whiteBalance,
    exposureCompensation,
    focusMode,
    focusArea,
    driveMode,
    meteringMode,
    imageQuality,
    pictureProfile,
    batteryLevel,
    recordingMedia,
};

inline size_t qHash(CameraProperty p, size_t seed = 0) { return ::qHash(int(p), seed); }

struct CameraPropertyState {
    QString current;
    QStringList candidates;  // in the camera's order
    bool isWritable = false;
    bool operator==(const CameraPropertyState&) const = default;
};

struct CaptureEvent {
    struct FileReceived { QString url; };
    struct FileFailed { QString message; };
    struct LiveViewFrame { QImage image; };
    struct SettingsChanged { QList<CameraProperty> properties; };
    struct ShutterFired {};
    using Kind = std::variant<FileReceived, FileFailed, LiveViewFrame, SettingsChanged, ShutterFired>;

    Kind kind;
    QDateTime timestamp;
};

enum class CameraBrand { sony, canon, nikon, appleImageCapture };

// What a maker adapter offers. Nothing in the application drives one yet.
class CameraController {
public:
    virtual ~CameraController() = default;
    virtual CameraBrand brand() const = 0;
    virtual QString modelName() const = 0;
    virtual std::optional<QString> serial() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool supportsLiveView() const = 0;
    virtual bool connect(QString* error) = 0;
    virtual void disconnect() = 0;
    virtual QHash<CameraProperty, CameraPropertyState> propertyStates() const = 0;
    virtual bool refreshProperties(QString* error) = 0;
    virtual bool setProperty(CameraProperty property, const QString& value, QString* error) = 0;
    virtual bool capture(QString* error) = 0;
    virtual bool startLiveView(QString* error) = 0;
    virtual void stopLiveView() = 0;
    virtual QString downloadFolder() const = 0;
    virtual bool setDownloadFolder(const QString& folder, QString* error) = 0;
    virtual bool autofocus(QString* error) = 0;
    virtual void subscribe(std::function<void(const CaptureEvent&)> handler) = 0;
};

// The three maker adapters share their fields; none derives from another.
#define KORVANEL_CAMERA_ADAPTER(Name, Brand, LiveView)                                                     \
    class Name final : public CameraController {                                                           \
    public:                                                                                                \
        explicit Name(const QString& downloadFolder) : downloadFolder_(downloadFolder) {}                  \
        CameraBrand brand() const override { return brand_; }                                             \
        QString modelName() const override { return modelName_; }                                          \
        std::optional<QString> serial() const override { return serial_; }                                 \
        bool isConnected() const override { return isConnected_; }                                        \
        bool supportsLiveView() const override { return supportsLiveView_; }                               \
        bool connect(QString* error) override { return unsupported(error); }                               \
        void disconnect() override { isConnected_ = false; }                                               \
        QHash<CameraProperty, CameraPropertyState> propertyStates() const override { return {}; }           \
        bool refreshProperties(QString* error) override { return unsupported(error); }                     \
        bool setProperty(CameraProperty, const QString&, QString* error) override { return unsupported(error); } \
        bool capture(QString* error) override { return unsupported(error); }                               \
        bool startLiveView(QString* error) override { return unsupported(error); }                         \
        void stopLiveView() override {}                                                                    \
        QString downloadFolder() const override { return downloadFolder_; }                                \
        bool setDownloadFolder(const QString& folder, QString*) override {                                 \
            downloadFolder_ = folder;                                                                      \
            return true;                                                                                   \
        }                                                                                                  \
        bool autofocus(QString* error) override { return unsupported(error); }                             \
        void subscribe(std::function<void(const CaptureEvent&)> handler) override {                        \
            eventSubject_.push_back(std::move(handler));                                                   \
        }                                                                                                  \
                                                                                                           \
    private:                                                                                               \
        static bool unsupported(QString* error) {                                                          \
            if (error) *error = QStringLiteral("not available");                                           \
            return false;                                                                                  \
        }                                                                                                  \
        const CameraBrand brand_ = Brand;                                                                  \
        QString modelName_;                                                                                \
        std::optional<QString> serial_;                                                                    \
        bool isConnected_ = false;                                                                         \
        /* Passes each event to the current subscribers and keeps none. */                                 \
        std::vector<std::function<void(const CaptureEvent&)>> eventSubject_;                              \
        const bool supportsLiveView_ = LiveView;                                                           \
        QString downloadFolder_;                                                                           \
    };

KORVANEL_CAMERA_ADAPTER(SonyCameraAdapter, CameraBrand::sony, true)
KORVANEL_CAMERA_ADAPTER(CanonCameraAdapter, CameraBrand::canon, true)
KORVANEL_CAMERA_ADAPTER(NikonCameraAdapter, CameraBrand::nikon, true)
#undef KORVANEL_CAMERA_ADAPTER

