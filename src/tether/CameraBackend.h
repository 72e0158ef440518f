#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What the tether service needs of the cameras on the bus: discovery, and per device a session
// that reports capabilities, battery, files and events, fires the shutter and downloads files.
// Every call blocks; the service makes them one at a time on its own queue.

struct CameraDevice {
    QString name;          // model as the bus reports it; may be empty
    QString port;          // "usb:001,004", "disk:/media/me/CARD"; the identity on the bus
    QString capabilities;  // the driver's abilities as text, for the log
    bool operator==(const CameraDevice& o) const { return name == o.name && port == o.port; }
};

struct CameraCapabilities {
    bool canTakePicture = false;
    bool canReceiveFile = false;
    bool acceptsPTPCommands = false;
    QStringList names;  // for the log
};

struct CameraFileRef {
    QString folder;  // camera folder, "/store_00010001/DCIM/100CANON"
    QString name;    // camera-given name (outside text)
    qint64 size = -1;
    QString path() const { return folder.endsWith(u'/') ? folder + name : folder + u'/' + name; }
    bool operator==(const CameraFileRef& o) const { return folder == o.folder && name == o.name; }
};

struct CameraEvent {
    enum class Type {
        timeout,          // nothing happened
        fileAdded,        // `file` is new on the camera
        captureComplete,
        other,
        unsupported,      // the camera reports no events at all
        failed,           // the session broke (unplugged, claimed elsewhere)
    };
    Type type = Type::timeout;
    CameraFileRef file;
    QString error;
};

class CameraSession {
public:
    virtual ~CameraSession() = default;
    virtual CameraCapabilities capabilities() = 0;
    virtual std::optional<int> batteryLevel() = 0;
    // Every file on the device (all folders), in the device's order.
    virtual QList<CameraFileRef> listFiles() = 0;
    // The files of one folder.
    virtual QList<CameraFileRef> listFolder(const QString& folder) = 0;
    virtual CameraEvent waitForEvent(int timeoutMs) = 0;
    virtual bool triggerCapture(QString* error) = 0;
    // Writes the file's contents into `destPath`, which must not exist yet, and flushes them.
    virtual bool download(const CameraFileRef& file, const QString& destPath, QString* error) = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    virtual QList<CameraDevice> detect() = 0;
    virtual std::unique_ptr<CameraSession> open(const CameraDevice& device, QString* error) = 0;
};

// The cameras on USB and mounted cards through libgphoto2.
std::unique_ptr<CameraBackend> makeGPhotoBackend();

// Whether a desktop file-system service (gvfs) runs that claims cameras for the file manager.
bool gvfsHoldsCameras(const QString& procRoot = QStringLiteral("/proc"));
