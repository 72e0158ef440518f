#include "tether/TetherService.h"

#include "folders/SandboxBookmarkService.h"
#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "tether/TetherNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <atomic>

namespace {

void log(const QString& message) { AppLogger::log(LogCategory::info, QStringLiteral("[Tether] ") + message); }

QString defaultOutputFolder() { return QDir::homePath() + QStringLiteral("/Desktop/Korvanel_Tethered"); }

// How long one wait for a camera event may hold the queue before other work gets its turn.
constexpr int kEventWaitMs = 250;

}  // namespace

// Everything the camera queue touches. The sessions are used only on the queue; the naming
// fields are shared with the main thread under `naming`.
struct TetherService::Worker {
    std::unique_ptr<CameraBackend> backend;
    std::unique_ptr<CameraSession> camera;
    std::unique_ptr<CameraSession> card;
    std::atomic<quint64> liveCameraGeneration{0};

    std::mutex naming;
    QString outputFolder;
    QString filenamePrefix;
    qint64 sequenceNumber = 1;
};

TetherService::TetherService(std::unique_ptr<CameraBackend> backend, UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      defaults_(defaults ? *defaults : UserDefaults::standard()),
      worker_(std::make_shared<Worker>()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("com.korvanel.tether"), Qos::userInitiated)),
      statusMessage_(QStringLiteral("카메라를 USB로 연결하세요")) {
    worker_->backend = backend ? std::move(backend) : makeGPhotoBackend();
    // Restored values are not written back.
    QString folder;
    if (auto resolved = SandboxBookmarkService::resolveBookmark(QString::fromLatin1(outputFolderKey)))
        folder = *resolved;
    else if (auto stored = defaults_.string(QString::fromLatin1(outputFolderKey)); stored && !stored->isEmpty())
        folder = *stored;
    else
        folder = defaultOutputFolder();
    worker_->outputFolder = folder;
    worker_->filenamePrefix = defaults_.string(QString::fromLatin1(filenamePrefixKey)).value_or(QString());
    const qint64 seq = defaults_.integer(QString::fromLatin1(sequenceNumberKey));
    worker_->sequenceNumber = seq <= 0 ? 1 : seq;

    connect(&browseTimer_, &QTimer::timeout, this, &TetherService::browseTick);
    connect(&statusTimer_, &QTimer::timeout, this, [this] {
        if (!camera_ || !isConnected_) return;
        QPointer<TetherService> self(this);
        const quint64 generation = cameraGeneration_;
        queue_->async([w = worker_, self, generation] {
            if (!w->camera || w->liveCameraGeneration.load() != generation) return;
            const std::optional<int> level = w->camera->batteryLevel();
            MainQueue::async(self, [self, level, generation] {
                if (!self || self->cameraGeneration_ != generation || !self->isConnected_) return;
                if (level && self->batteryLevel_ != level) {
                    self->batteryLevel_ = level;
                    self->publish();
                }
            });
        });
    });
    connect(&pollingTimer_, &QTimer::timeout, this, &TetherService::pollForNewFiles);
}

TetherService::~TetherService() {
    ++cameraGeneration_;
    worker_->liveCameraGeneration = cameraGeneration_;
    // The queue finishes what it holds (at most one short event wait), then the sessions close.
    queue_->async([w = worker_] {
        w->camera.reset();
        w->card.reset();
    });
    queue_.reset();
}

// ---- settings ----------------------------------------------------------------------------------

QString TetherService::outputFolder() const {
    std::lock_guard lock(worker_->naming);
    return worker_->outputFolder;
}

QString TetherService::filenamePrefix() const {
    std::lock_guard lock(worker_->naming);
    return worker_->filenamePrefix;
}

qint64 TetherService::sequenceNumber() const {
    std::lock_guard lock(worker_->naming);
    return worker_->sequenceNumber;
}

void TetherService::setOutputFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    {
        std::lock_guard lock(worker_->naming);
        worker_->outputFolder = clean;
    }
    defaults_.setString(QString::fromLatin1(outputFolderKey), clean);
    SandboxBookmarkService::saveBookmark(clean, QString::fromLatin1(outputFolderKey));
    publish();
}

void TetherService::setFilenamePrefix(const QString& prefix) {
    {
        std::lock_guard lock(worker_->naming);
        worker_->filenamePrefix = prefix;
    }
    defaults_.setString(QString::fromLatin1(filenamePrefixKey), prefix);
    publish();
}

void TetherService::setSequenceNumber(qint64 number) {
    {
        std::lock_guard lock(worker_->naming);
        worker_->sequenceNumber = number;
    }
    defaults_.setInteger(QString::fromLatin1(sequenceNumberKey), number);
    publish();
}

void TetherService::publish() { emit changed(); }

void TetherService::setStatus(const QString& text) {
    statusMessage_ = text;
    publish();
}

void TetherService::waitForIdle() { queue_->waitForIdle(); }

// ---- browsing ----------------------------------------------------------------------------------

bool TetherService::isMemoryCardDevice(const CameraDevice& device) {
    // A mounted card reaches the bus as a folder port.
    if (device.port.startsWith(QStringLiteral("disk:"))) return true;
    static const char* const keywords[] = {"sd_card", "sd card", "memory card", "mmc", "cf_card",
                                           "xqd", "cfexpress", "compactflash", "sdhc", "sdxc"};
    const QString name = device.name.toLower();
    for (const char* k : keywords)
        if (name.contains(QLatin1String(k))) return true;
    return false;
}

void TetherService::startBrowsing() {
    if (isActive_) return;
    isActive_ = true;
    setStatus(QStringLiteral("카메라 검색 중..."));
    browseTimer_.start(int(browseInterval * 1000));
    browseTick();
    log(QStringLiteral("Started browsing for cameras"));
}

void TetherService::stopBrowsing() {
    browseTimer_.stop();
    disconnectCamera();
    isActive_ = false;
    ++browseSession_;  // a listing still on its way describes the bus before the stop
    knownDevices_.clear();
    statusTimer_.stop();
    pollingTimer_.stop();
    setStatus(QStringLiteral("테더링 중지됨"));
    log(QStringLiteral("Stopped browsing"));
}

void TetherService::browseTick() {
    if (!isActive_ || browseInFlight_) return;
    browseInFlight_ = true;
    QPointer<TetherService> self(this);
    queue_->async([w = worker_, self, session = browseSession_] {
        const QList<CameraDevice> devices = w->backend->detect();
        MainQueue::async(self, [self, devices, session] {
            if (!self) return;
            self->browseInFlight_ = false;
            if (self->isActive_ && session == self->browseSession_) self->handleDevices(devices);
        });
    });
}

void TetherService::handleDevices(const QList<CameraDevice>& devices) {
    const QList<CameraDevice> before = knownDevices_;
    knownDevices_ = devices;
    for (const CameraDevice& d : before) {
        if (devices.contains(d)) continue;
        if (camera_ && *camera_ == d) {
            cameraRemovedByBus(d);
        } else if (sdCardDevice_ && *sdCardDevice_ == d) {
            // A card that goes away only leaves the polling; the camera's state stays.
            sdCardDevice_.reset();
            ++cardGeneration_;
            queue_->async([w = worker_] { w->card.reset(); });
        }
    }
    for (const CameraDevice& d : devices)
        if (!before.contains(d)) deviceAdded(d);
    // A camera passed over while another was held is taken once that one has gone.
    if (!camera_)
        for (const CameraDevice& d : devices)
            if (before.contains(d) && !isMemoryCardDevice(d)) {
                deviceAdded(d);
                break;
            }
}

void TetherService::deviceAdded(const CameraDevice& device) {
    const QString shownName = device.name.isEmpty() ? QStringLiteral("Unknown") : device.name;
    log(QStringLiteral("Camera found: ") + shownName + QStringLiteral(" caps=") + device.capabilities);
    QPointer<TetherService> self(this);

    if (isMemoryCardDevice(device)) {
        // Its files join the polling; it never stands in for the camera.
        if (sdCardDevice_ && !(*sdCardDevice_ == device)) queue_->async([w = worker_] { w->card.reset(); });
        sdCardDevice_ = device;
        const quint64 generation = ++cardGeneration_;
        queue_->async([w = worker_, self, device, generation] {
            QString error;
            auto session = w->backend->open(device, &error);
            QList<CameraFileRef> files;
            if (session) files = session->listFiles();
            w->card = std::move(session);
            MainQueue::async(self, [self, generation, files, error, device] {
                if (!self || self->cardGeneration_ != generation) return;
                if (!error.isEmpty()) {
                    log(QStringLiteral("Card session open error: ") + error);
                    return;
                }
                log(QStringLiteral("Card session opened for ") + device.name);
                for (const CameraFileRef& f : files) self->knownFileNames_.insert(QStringLiteral("card:") + f.path());
            });
        });
        return;
    }

    if (camera_ && !(*camera_ == device)) return;  // one camera at a time
    camera_ = device;
    cameraName_ = device.name.isEmpty() ? QStringLiteral("카메라") : device.name;
    setStatus(cameraName_ + QStringLiteral(" 연결 중..."));
    const quint64 generation = ++cameraGeneration_;
    worker_->liveCameraGeneration = generation;
    queue_->async([w = worker_, self, device, generation] {
        QString error;
        w->camera.reset();
        auto session = w->backend->open(device, &error);
        CameraCapabilities caps;
        std::optional<int> battery;
        QList<CameraFileRef> files;
        if (session) {
            caps = session->capabilities();
            battery = session->batteryLevel();
            files = session->listFiles();
        }
        if (w->liveCameraGeneration.load() == generation) w->camera = std::move(session);
        MainQueue::async(self, [self, device, generation, error, caps, battery, files] {
            if (self) self->sessionOpened(device, generation, error, caps, battery, files);
        });
    });
}

void TetherService::sessionOpened(const CameraDevice& device, quint64 generation, const QString& error,
                                  const CameraCapabilities& caps, std::optional<int> battery,
                                  const QList<CameraFileRef>& files) {
    if (generation != cameraGeneration_ || !camera_ || !(*camera_ == device)) return;
    if (!error.isEmpty()) {
        setStatus(QStringLiteral("세션 열기 실패: ") + error);
        log(QStringLiteral("Session open error: ") + error);
        return;
    }
    isConnected_ = true;
    statusMessage_ = cameraName_ + QStringLiteral(" 연결됨 - 촬영 대기 중");
    log(QStringLiteral("Session opened for ") + cameraName_);
    batteryLevel_ = battery;
    log(QStringLiteral("Capabilities: ") + caps.names.join(QStringLiteral(", ")));
    caps_ = caps;
    knownFileNames_.clear();
    for (const CameraFileRef& f : files) knownFileNames_.insert(QStringLiteral("cam:") + f.path());
    canTriggerShutter_ = caps.canTakePicture;
    if (!caps.canTakePicture && !caps.canReceiveFile) {
        if (caps.acceptsPTPCommands) {
            statusMessage_ = QStringLiteral("Sony PC Remote 감지 — 폴링 모드로 촬영 감지 중 (2초 간격)");
            startPollingMode();
        } else {
            statusMessage_ = QStringLiteral("카메라가 촬영 이벤트를 지원하지 않는 모드입니다 — USB 모드 확인");
        }
    }
    publish();
    startStatusPolling();
    pumpEvents(generation);
}

void TetherService::cameraRemovedByBus(const CameraDevice& device) {
    log(QStringLiteral("Camera disconnected: ") + (device.name.isEmpty() ? QStringLiteral("Unknown") : device.name));
    disconnectCamera();
    setStatus(QStringLiteral("카메라 연결이 해제되었습니다"));
}

void TetherService::sessionFailed(quint64 generation, const QString& error) {
    if (generation != cameraGeneration_ || !camera_) return;
    log(QStringLiteral("Device removed: ") + error);
    // Browsing goes on: the camera is found again once it is back on the bus.
    knownDevices_.removeAll(*camera_);
    disconnectCamera();
    setStatus(QStringLiteral("카메라 연결 해제됨"));
}

void TetherService::disconnectCamera() {
    if (camera_) {
        camera_.reset();
        const quint64 generation = ++cameraGeneration_;
        worker_->liveCameraGeneration = generation;
        queue_->async([w = worker_] { w->camera.reset(); });
    }
    isConnected_ = false;
    cameraName_.clear();
    batteryLevel_.reset();
    pendingDownloads_.clear();
    publish();
}

void TetherService::startStatusPolling() { statusTimer_.start(int(statusInterval * 1000)); }

void TetherService::startPollingMode() { pollingTimer_.start(int(pollInterval * 1000)); }

// ---- events ------------------------------------------------------------------------------------

void TetherService::pumpEvents(quint64 generation) {
    QPointer<TetherService> self(this);
    queue_->async([w = worker_, self, generation] {
        if (!w->camera || w->liveCameraGeneration.load() != generation) return;
        const CameraEvent event = w->camera->waitForEvent(kEventWaitMs);
        MainQueue::async(self, [self, generation, event] {
            if (self) self->handleEvent(generation, event);
        });
    });
}

void TetherService::handleEvent(quint64 generation, const CameraEvent& event) {
    if (generation != cameraGeneration_ || !isConnected_) return;
    switch (event.type) {
    case CameraEvent::Type::unsupported:
        return;  // no events from this camera: polling (when on) finds its files
    case CameraEvent::Type::failed:
        sessionFailed(generation, event.error);
        return;
    case CameraEvent::Type::fileAdded:
        filesAdded(false, {event.file});
        break;
    default:
        break;
    }
    pumpEvents(generation);
}

void TetherService::triggerShutter() {
    if (!camera_ || !isConnected_) {
        setStatus(QStringLiteral("카메라가 연결되어 있지 않습니다"));
        return;
    }
    if (!caps_.canTakePicture) {
        setStatus(QStringLiteral("이 카메라는 원격 촬영을 지원하지 않습니다"));
        return;
    }
    QPointer<TetherService> self(this);
    const quint64 generation = cameraGeneration_;
    queue_->async([w = worker_, self, generation] {
        if (!w->camera || w->liveCameraGeneration.load() != generation) return;
        QString error;
        if (w->camera->triggerCapture(&error)) return;
        MainQueue::async(self, [self, error] {
            if (!self) return;
            log(QStringLiteral("Shutter failed: ") + error);
            self->setStatus(QStringLiteral("셔터 실패: ") + error);
        });
    });
    log(QStringLiteral("원격 셔터 트리거"));
}

// ---- transfer ----------------------------------------------------------------------------------

void TetherService::pollForNewFiles() {
    if (!isConnected_ || pollInFlight_) return;
    pollInFlight_ = true;
    QPointer<TetherService> self(this);
    const quint64 generation = cameraGeneration_;
    queue_->async([w = worker_, self, generation] {
        QList<CameraFileRef> cam, card;
        if (w->camera && w->liveCameraGeneration.load() == generation) cam = w->camera->listFiles();
        if (w->card) card = w->card->listFiles();
        MainQueue::async(self, [self, generation, cam, card] {
            if (!self) return;
            self->pollInFlight_ = false;
            if (generation != self->cameraGeneration_ || !self->isConnected_) return;
            QSet<QString> current;
            QList<CameraFileRef> newCam, newCard;
            for (const CameraFileRef& f : cam) {
                const QString key = QStringLiteral("cam:") + f.path();
                if (!current.contains(key) && !self->knownFileNames_.contains(key)) newCam.append(f);
                current.insert(key);
            }
            for (const CameraFileRef& f : card) {
                const QString key = QStringLiteral("card:") + f.path();
                if (!current.contains(key) && !self->knownFileNames_.contains(key)) newCard.append(f);
                current.insert(key);
            }
            // Names that disappeared are forgotten; a new file of the same name later counts as new.
            self->knownFileNames_ = current;
            if (!newCam.isEmpty()) self->filesAdded(false, newCam);
            if (!newCard.isEmpty()) self->filesAdded(true, newCard);
        });
    });
}

void TetherService::ensureOutputFolder() {
    const QString folder = outputFolder();
    if (!QFileInfo::exists(folder)) QDir().mkpath(folder);  // a failure shows in the download
}

void TetherService::filesAdded(bool fromCard, const QList<CameraFileRef>& files) {
    log(QStringLiteral("📸 didAdd %1 items").arg(files.size()));
    setStatus(QStringLiteral("새 촬영 감지 — 다운로드 중..."));
    QPointer<TetherService> self(this);
    const quint64 generation = fromCard ? cardGeneration_ : cameraGeneration_;
    for (const CameraFileRef& file : files) {
        const QString name = TetherNaming::safeCameraName(file.name);
        log(QStringLiteral("New file detected: ") + name + QStringLiteral(" size=") + QString::number(file.size));
        const QString key = (fromCard ? QStringLiteral("card:") : QStringLiteral("cam:")) + file.path();
        if (pendingDownloads_.contains(key)) continue;
        pendingDownloads_.insert(key);
        ensureOutputFolder();
        queue_->async([w = worker_, self, file, fromCard, key, name, generation] {
            CameraSession* session = fromCard ? w->card.get() : w->camera.get();
            const bool live = fromCard || w->liveCameraGeneration.load() == generation;
            QString error, finalPath;
            QString folder;
            {
                std::lock_guard lock(w->naming);
                folder = w->outputFolder;
            }
            auto tempIn = [&folder] {
                // Our mark, so that a crash's leftover goes when the folder is opened again.
                return QDir(folder).filePath(QStringLiteral(".korvanel-") + QUuid::createUuid().toString(QUuid::Id128) +
                                             QStringLiteral(".part"));
            };
            std::optional<qint64> advancedTo;
            if (!session || !live) {
                error = QStringLiteral("session closed");
            } else {
                const TetherNaming::Downloaded frame{tempIn(), name};
                if (session->download(file, frame.tempPath, &error)) {
                    // The frame's own sidecars: same base name in the same camera folder, not a
                    // photo or video themselves.
                    QList<TetherNaming::Downloaded> sidecars;
                    const QString base = TetherNaming::baseOf(file.name);
                    for (const CameraFileRef& other : session->listFolder(file.folder)) {
                        if (other.name == file.name || TetherNaming::baseOf(other.name) != base) continue;
                        if (FileMatchingService::isKnownExtension(TetherNaming::extensionOf(other.name))) continue;
                        TetherNaming::Downloaded sidecar{tempIn(), TetherNaming::safeCameraName(other.name)};
                        QString ignored;
                        if (session->download(other, sidecar.tempPath, &ignored)) sidecars.append(sidecar);
                    }
                    // One frame at a time takes a number and gives it its final name.
                    std::lock_guard lock(w->naming);
                    if (auto placed = TetherNaming::place(folder, frame, sidecars, w->filenamePrefix,
                                                          w->sequenceNumber, &error)) {
                        finalPath = placed->path;
                        error.clear();
                        if (placed->usedPrefix) advancedTo = ++w->sequenceNumber;
                    } else if (error.isEmpty()) {
                        error = QStringLiteral("rename failed");
                    }
                }
            }
            MainQueue::async(self, [self, key, name, finalPath, error, advancedTo] {
                if (!self) return;
                if (advancedTo) {
                    self->defaults_.setInteger(QString::fromLatin1(sequenceNumberKey), *advancedTo);
                    self->publish();
                }
                self->downloadFinished(key, name, finalPath, error);
            });
        });
    }
}

void TetherService::downloadFinished(const QString& key, const QString& cameraName, const QString& finalPath,
                                     const QString& error) {
    pendingDownloads_.remove(key);
    if (finalPath.isEmpty()) {
        log(QStringLiteral("Download failed for ") + cameraName + QStringLiteral(": ") + error);
        setStatus(QStringLiteral("다운로드 실패: ") + cameraName);
        return;
    }
    log(QStringLiteral("Downloaded: ") + finalPath);
    ++captureCount_;
    latestPhotoURL_ = finalPath;
    statusMessage_ = QStringLiteral("촬영 #%1: ").arg(captureCount_) + QFileInfo(finalPath).fileName();
    publish();
    if (onNewPhoto) onNewPhoto(finalPath);
}
