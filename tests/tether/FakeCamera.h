#pragma once

// A camera bus held in memory: devices come and go, each holds files (bytes) in folders, reports
// its capabilities and battery, queues events, and takes a picture by adding a file. Everything
// is guarded by one lock: the service calls it from its own queue while the test changes it.
#include "tether/CameraBackend.h"

#include <QByteArray>
#include <QFile>
#include <QMap>

#include <condition_variable>
#include <memory>
#include <mutex>

struct FakeCameraState {
    std::mutex lock;
    std::condition_variable wake;
    QList<CameraDevice> devices;
    QMap<QString, CameraCapabilities> caps;       // by port
    QMap<QString, std::optional<int>> battery;   // by port
    QMap<QString, QMap<QString, QByteArray>> files;  // port -> camera path -> bytes (in order of paths)
    QMap<QString, QList<CameraEvent>> events;    // port -> queued events
    QMap<QString, QString> openError;            // port -> error of the session opening
    QSet<QString> failDownload;                  // camera names whose download fails
    bool eventsUnsupported = false;
    int detectCalls = 0;
    int openCalls = 0;
    int downloadCalls = 0;
    int triggerCalls = 0;
    int batteryCalls = 0;

    void addDevice(const QString& name, const QString& port, CameraCapabilities c = {}, std::optional<int> level = {}) {
        std::lock_guard g(lock);
        devices.append({name, port, QStringLiteral("[fake]")});
        caps[port] = c;
        battery[port] = level;
    }
    void removeDevice(const QString& port) {
        std::lock_guard g(lock);
        for (qsizetype i = devices.size() - 1; i >= 0; --i)
            if (devices[i].port == port) devices.removeAt(i);
        wake.notify_all();
    }
    // A file on the device; with `announce` the camera also reports it as an event.
    void putFile(const QString& port, const QString& path, const QByteArray& bytes, bool announce) {
        std::lock_guard g(lock);
        files[port][path] = bytes;
        if (announce) {
            const qsizetype slash = path.lastIndexOf(u'/');
            CameraEvent e;
            e.type = CameraEvent::Type::fileAdded;
            e.file = {path.left(slash), path.mid(slash + 1), bytes.size()};
            events[port].append(e);
            wake.notify_all();
        }
    }
    void setBattery(const QString& port, std::optional<int> level) {
        std::lock_guard g(lock);
        battery[port] = level;
    }
};

class FakeSession final : public CameraSession {
public:
    FakeSession(std::shared_ptr<FakeCameraState> s, QString port) : s_(std::move(s)), port_(std::move(port)) {}
    CameraCapabilities capabilities() override {
        std::lock_guard g(s_->lock);
        return s_->caps.value(port_);
    }
    std::optional<int> batteryLevel() override {
        std::lock_guard g(s_->lock);
        ++s_->batteryCalls;
        return s_->battery.value(port_);
    }
    QList<CameraFileRef> listFiles() override {
        std::lock_guard g(s_->lock);
        QList<CameraFileRef> out;
        for (auto it = s_->files[port_].cbegin(); it != s_->files[port_].cend(); ++it) out.append(ref(it.key(), it->size()));
        return out;
    }
    QList<CameraFileRef> listFolder(const QString& folder) override {
        QList<CameraFileRef> out;
        for (const CameraFileRef& f : listFiles())
            if (f.folder == folder) out.append(f);
        return out;
    }
    CameraEvent waitForEvent(int timeoutMs) override {
        std::unique_lock g(s_->lock);
        if (s_->eventsUnsupported) return {CameraEvent::Type::unsupported, {}, {}};
        auto gone = [&] {
            for (const CameraDevice& d : s_->devices)
                if (d.port == port_) return false;
            return true;
        };
        s_->wake.wait_for(g, std::chrono::milliseconds(timeoutMs),
                          [&] { return !s_->events[port_].isEmpty() || gone(); });
        if (gone()) return {CameraEvent::Type::failed, {}, QStringLiteral("unplugged")};
        if (s_->events[port_].isEmpty()) return {};
        return s_->events[port_].takeFirst();
    }
    bool triggerCapture(QString* error) override {
        int n = 0;
        {
            std::lock_guard g(s_->lock);
            n = ++s_->triggerCalls;
            if (!s_->caps.value(port_).canTakePicture) {
                if (error) *error = QStringLiteral("not supported");
                return false;
            }
        }
        s_->putFile(port_, QStringLiteral("/DCIM/100FAKE/IMG_%1.JPG").arg(9000 + n, 4, 10, QLatin1Char('0')),
                    QByteArray("shot"), true);
        return true;
    }
    bool download(const CameraFileRef& file, const QString& destPath, QString* error) override {
        QByteArray bytes;
        {
            std::lock_guard g(s_->lock);
            ++s_->downloadCalls;
            if (s_->failDownload.contains(file.name) || !s_->files[port_].contains(file.path())) {
                if (error) *error = QStringLiteral("I/O problem");
                return false;
            }
            bytes = s_->files[port_].value(file.path());
        }
        QFile out(destPath);
        if (out.exists() || !out.open(QIODevice::WriteOnly)) {
            if (error) *error = QStringLiteral("cannot write");
            return false;
        }
        out.write(bytes);
        return true;
    }

private:
    static CameraFileRef ref(const QString& path, qint64 size) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return {path.left(slash), path.mid(slash + 1), size};
    }
    std::shared_ptr<FakeCameraState> s_;
    QString port_;
};

class FakeBackend final : public CameraBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeCameraState> s) : s_(std::move(s)) {}
    QList<CameraDevice> detect() override {
        std::lock_guard g(s_->lock);
        ++s_->detectCalls;
        return s_->devices;
    }
    std::unique_ptr<CameraSession> open(const CameraDevice& device, QString* error) override {
        {
            std::lock_guard g(s_->lock);
            ++s_->openCalls;
            if (s_->openError.contains(device.port)) {
                if (error) *error = s_->openError.value(device.port);
                return nullptr;
            }
        }
        return std::make_unique<FakeSession>(s_, device.port);
    }

private:
    std::shared_ptr<FakeCameraState> s_;
};

inline CameraCapabilities shootingCaps() {
    CameraCapabilities c;
    c.canTakePicture = true;
    c.acceptsPTPCommands = true;
    c.names = {QStringLiteral("ICCameraDeviceCanTakePicture"), QStringLiteral("ICCameraDeviceCanAcceptPTPCommands")};
    return c;
}

inline CameraCapabilities ptpOnlyCaps() {
    CameraCapabilities c;
    c.acceptsPTPCommands = true;
    c.names = {QStringLiteral("ICCameraDeviceCanAcceptPTPCommands")};
    return c;
}
