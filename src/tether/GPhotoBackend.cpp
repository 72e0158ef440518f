#include "tether/CameraBackend.h"
#include "platform/LazyLibrary.h"

#include <gphoto2/gphoto2.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

QString errorText(int code) { return QString::fromUtf8(KORVANEL_GPHOTO2(gp_result_as_string)(code)); }

// The driver and port lists are read once per process; reading them walks the plug-in folders.
struct Lists {
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
};

Lists& lists(GPContext* context) {
    static std::once_flag once;
    static Lists shared;
    std::call_once(once, [&] {
        KORVANEL_GPHOTO2(gp_abilities_list_new)(&shared.abilities);
        KORVANEL_GPHOTO2(gp_abilities_list_load)(shared.abilities, context);
        KORVANEL_GPHOTO2(gp_port_info_list_new)(&shared.ports);
        KORVANEL_GPHOTO2(gp_port_info_list_load)(shared.ports);
    });
    return shared;
}

QString abilitiesText(const CameraAbilities& a) {
    QStringList names;
    if (a.operations & GP_OPERATION_CAPTURE_IMAGE) names << "captureImage";
    if (a.operations & GP_OPERATION_TRIGGER_CAPTURE) names << "triggerCapture";
    if (a.operations & GP_OPERATION_CONFIG) names << "config";
    if (a.operations & GP_OPERATION_CAPTURE_PREVIEW) names << "capturePreview";
    if (a.folder_operations & GP_FOLDER_OPERATION_PUT_FILE) names << "putFile";
    if (a.file_operations & GP_FILE_OPERATION_DELETE) names << "deleteFile";
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

class GPhotoSession final : public CameraSession {
public:
    GPhotoSession(Camera* camera, GPContext* context, CameraAbilities abilities, GPPortType portType)
        : camera_(camera), context_(context), abilities_(abilities), portType_(portType) {}
    ~GPhotoSession() override {
        KORVANEL_GPHOTO2(gp_camera_exit)(camera_, context_);
        KORVANEL_GPHOTO2(gp_camera_unref)(camera_);
        KORVANEL_GPHOTO2(gp_context_unref)(context_);
    }

    CameraCapabilities capabilities() override {
        CameraCapabilities caps;
        caps.canTakePicture = abilities_.operations & (GP_OPERATION_TRIGGER_CAPTURE | GP_OPERATION_CAPTURE_IMAGE);
        caps.canReceiveFile = abilities_.folder_operations & GP_FOLDER_OPERATION_PUT_FILE;
        caps.acceptsPTPCommands = portType_ == GP_PORT_USB && QString::fromUtf8(abilities_.library).endsWith("ptp2");
        if (caps.canTakePicture) caps.names << "ICCameraDeviceCanTakePicture";
        if (caps.canReceiveFile) caps.names << "ICCameraDeviceCanReceiveFile";
        if (caps.acceptsPTPCommands) caps.names << "ICCameraDeviceCanAcceptPTPCommands";
        return caps;
    }

    std::optional<int> batteryLevel() override {
        CameraWidget* widget = nullptr;
        if (KORVANEL_GPHOTO2(gp_camera_get_single_config)(camera_, "batterylevel", &widget, context_) < GP_OK) return std::nullopt;
        std::optional<int> level;
        CameraWidgetType type;
        KORVANEL_GPHOTO2(gp_widget_get_type)(widget, &type);
        if (type == GP_WIDGET_TEXT || type == GP_WIDGET_MENU || type == GP_WIDGET_RADIO) {
            const char* value = nullptr;
            if (KORVANEL_GPHOTO2(gp_widget_get_value)(widget, &value) == GP_OK && value) {
                const QString text = QString::fromUtf8(value);
                const auto m = QRegularExpression(QStringLiteral("(\\d+)")).match(text);
                if (m.hasMatch()) level = m.captured(1).toInt();
                else if (text.compare(QStringLiteral("Full"), Qt::CaseInsensitive) == 0) level = 100;
            }
        } else if (type == GP_WIDGET_RANGE) {
            float value = 0;
            if (KORVANEL_GPHOTO2(gp_widget_get_value)(widget, &value) == GP_OK) level = int(value);
        }
        KORVANEL_GPHOTO2(gp_widget_free)(widget);
        return level;
    }

    QList<CameraFileRef> listFolder(const QString& folder) override {
        QList<CameraFileRef> files;
        CameraList* list = nullptr;
        KORVANEL_GPHOTO2(gp_list_new)(&list);
        const QByteArray f = folder.toUtf8();
        if (KORVANEL_GPHOTO2(gp_camera_folder_list_files)(camera_, f.constData(), list, context_) >= GP_OK) {
            for (int i = 0, n = KORVANEL_GPHOTO2(gp_list_count)(list); i < n; ++i) {
                const char* name = nullptr;
                if (KORVANEL_GPHOTO2(gp_list_get_name)(list, i, &name) != GP_OK || !name) continue;
                CameraFileRef ref{folder, QString::fromUtf8(name), -1};
                CameraFileInfo info;
                if (KORVANEL_GPHOTO2(gp_camera_file_get_info)(camera_, f.constData(), name, &info, context_) == GP_OK &&
                    (info.file.fields & GP_FILE_INFO_SIZE))
                    ref.size = qint64(info.file.size);
                files.append(ref);
            }
        }
        KORVANEL_GPHOTO2(gp_list_free)(list);
        return files;
    }

    QList<CameraFileRef> listFiles() override {
        QList<CameraFileRef> files;
        walk(QStringLiteral("/"), 0, files);
        return files;
    }

    CameraEvent waitForEvent(int timeoutMs) override {
        CameraEvent event;
        if (!pending_.isEmpty()) {
            event.type = CameraEvent::Type::fileAdded;
            event.file = pending_.takeFirst();
            return event;
        }
        CameraEventType type = GP_EVENT_UNKNOWN;
        void* data = nullptr;
        const int r = KORVANEL_GPHOTO2(gp_camera_wait_for_event)(camera_, timeoutMs, &type, &data, context_);
        if (r == GP_ERROR_NOT_SUPPORTED) {
            event.type = CameraEvent::Type::unsupported;
            return event;
        }
        if (r < GP_OK) {
            event.type = CameraEvent::Type::failed;
            event.error = errorText(r);
            return event;
        }
        switch (type) {
        case GP_EVENT_TIMEOUT: event.type = CameraEvent::Type::timeout; break;
        case GP_EVENT_FILE_ADDED: {
            const auto* path = static_cast<const CameraFilePath*>(data);
            event.type = CameraEvent::Type::fileAdded;
            event.file = {QString::fromUtf8(path->folder), QString::fromUtf8(path->name), -1};
            break;
        }
        case GP_EVENT_CAPTURE_COMPLETE: event.type = CameraEvent::Type::captureComplete; break;
        default: event.type = CameraEvent::Type::other; break;
        }
        free(data);
        return event;
    }

    bool triggerCapture(QString* error) override {
        int r = KORVANEL_GPHOTO2(gp_camera_trigger_capture)(camera_, context_);
        if (r == GP_ERROR_NOT_SUPPORTED) {
            // Drivers without a trigger take the picture and name the file at once.
            CameraFilePath path{};
            r = KORVANEL_GPHOTO2(gp_camera_capture)(camera_, GP_CAPTURE_IMAGE, &path, context_);
            if (r >= GP_OK) pending_.append({QString::fromUtf8(path.folder), QString::fromUtf8(path.name), -1});
        }
        if (r < GP_OK && error) *error = errorText(r);
        return r >= GP_OK;
    }

    bool download(const CameraFileRef& file, const QString& destPath, QString* error) override {
        const QByteArray dest = QFile::encodeName(destPath);
        const int fd = ::open(dest.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (error) *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        CameraFile* cf = nullptr;
        KORVANEL_GPHOTO2(gp_file_new_from_fd)(&cf, fd);
        int r = KORVANEL_GPHOTO2(gp_camera_file_get)(camera_, file.folder.toUtf8().constData(), file.name.toUtf8().constData(),
                                   GP_FILE_TYPE_NORMAL, cf, context_);
        bool ok = r >= GP_OK;
        if (ok && ::fsync(fd) != 0) {
            ok = false;
            if (error) *error = QString::fromLocal8Bit(strerror(errno));
        } else if (!ok && error) {
            *error = errorText(r);
        }
        KORVANEL_GPHOTO2(gp_file_free)(cf);  // closes the descriptor
        if (!ok) ::unlink(dest.constData());
        return ok;
    }

private:
    void walk(const QString& folder, int depth, QList<CameraFileRef>& out) {
        if (depth > 8 || out.size() > 50000) return;
        out.append(listFolder(folder));
        CameraList* list = nullptr;
        KORVANEL_GPHOTO2(gp_list_new)(&list);
        if (KORVANEL_GPHOTO2(gp_camera_folder_list_folders)(camera_, folder.toUtf8().constData(), list, context_) >= GP_OK) {
            for (int i = 0, n = KORVANEL_GPHOTO2(gp_list_count)(list); i < n; ++i) {
                const char* name = nullptr;
                if (KORVANEL_GPHOTO2(gp_list_get_name)(list, i, &name) == GP_OK && name)
                    walk(folder.endsWith(u'/') ? folder + QString::fromUtf8(name)
                                               : folder + u'/' + QString::fromUtf8(name),
                         depth + 1, out);
            }
        }
        KORVANEL_GPHOTO2(gp_list_free)(list);
    }

    Camera* camera_;
    GPContext* context_;
    CameraAbilities abilities_;
    GPPortType portType_;
    QList<CameraFileRef> pending_;
};

class GPhotoBackend final : public CameraBackend {
public:
    GPhotoBackend() = default;
    ~GPhotoBackend() override {
        if (context_) KORVANEL_GPHOTO2(gp_context_unref)(context_);
    }

    QList<CameraDevice> detect() override {
        QList<CameraDevice> devices;
        if (!ready()) return devices;
        Lists& l = lists(context_);
        CameraList* list = nullptr;
        KORVANEL_GPHOTO2(gp_list_new)(&list);
        if (KORVANEL_GPHOTO2(gp_camera_autodetect)(list, context_) >= GP_OK) {
            for (int i = 0, n = KORVANEL_GPHOTO2(gp_list_count)(list); i < n; ++i) {
                const char* name = nullptr;
                const char* port = nullptr;
                KORVANEL_GPHOTO2(gp_list_get_name)(list, i, &name);
                KORVANEL_GPHOTO2(gp_list_get_value)(list, i, &port);
                CameraDevice device{QString::fromUtf8(name ? name : ""), QString::fromUtf8(port ? port : ""), {}};
                const int index = KORVANEL_GPHOTO2(gp_abilities_list_lookup_model)(l.abilities, name ? name : "");
                CameraAbilities a;
                if (index >= 0 && KORVANEL_GPHOTO2(gp_abilities_list_get_abilities)(l.abilities, index, &a) == GP_OK)
                    device.capabilities = abilitiesText(a);
                devices.append(device);
            }
        }
        KORVANEL_GPHOTO2(gp_list_free)(list);
        return devices;
    }

    std::unique_ptr<CameraSession> open(const CameraDevice& device, QString* error) override {
        auto fail = [&](const QString& why) -> std::unique_ptr<CameraSession> {
            if (error) *error = why;
            return nullptr;
        };
        if (QString why; !ready(&why)) return fail(QStringLiteral("카메라 라이브러리(libgphoto2)를 불러오지 못했습니다: ") + why);
        Lists& l = lists(context_);
        const QByteArray model = device.name.toUtf8();
        const int ai = KORVANEL_GPHOTO2(gp_abilities_list_lookup_model)(l.abilities, model.constData());
        if (ai < 0) return fail(QStringLiteral("unknown model"));
        CameraAbilities abilities;
        KORVANEL_GPHOTO2(gp_abilities_list_get_abilities)(l.abilities, ai, &abilities);
        const QByteArray port = device.port.toUtf8();
        const int pi = KORVANEL_GPHOTO2(gp_port_info_list_lookup_path)(l.ports, port.constData());
        if (pi < 0) return fail(QStringLiteral("unknown port"));
        GPPortInfo info;
        KORVANEL_GPHOTO2(gp_port_info_list_get_info)(l.ports, pi, &info);
        GPPortType type = GP_PORT_NONE;
        KORVANEL_GPHOTO2(gp_port_info_get_type)(info, &type);

        Camera* camera = nullptr;
        KORVANEL_GPHOTO2(gp_camera_new)(&camera);
        KORVANEL_GPHOTO2(gp_camera_set_abilities)(camera, abilities);
        KORVANEL_GPHOTO2(gp_camera_set_port_info)(camera, info);
        GPContext* context = KORVANEL_GPHOTO2(gp_context_new)();
        const int r = KORVANEL_GPHOTO2(gp_camera_init)(camera, context);
        if (r < GP_OK) {
            KORVANEL_GPHOTO2(gp_camera_unref)(camera);
            KORVANEL_GPHOTO2(gp_context_unref)(context);
            QString why = errorText(r);
            // The desktop's camera mount claims the device before we can.
            if ((r == GP_ERROR_IO_USB_CLAIM || r == GP_ERROR_IO_LOCK) && gvfsHoldsCameras())
                why += QStringLiteral(" — 파일 관리자(gvfs)가 카메라를 사용 중입니다. 파일 관리자에서 카메라를 꺼내고 "
                                      "다시 연결하세요");
            else if (r == GP_ERROR_IO_USB_CLAIM || r == GP_ERROR_IO_LOCK)
                why += QStringLiteral(" — 다른 프로그램이 카메라를 사용 중입니다");
            return fail(why);
        }
        return std::make_unique<GPhotoSession>(camera, context, abilities, type);
    }

private:
    // libgphoto2 is loaded at the first look for a camera, not when tethering is set up.
    bool ready(QString* why = nullptr) {
        if (!LazyLibrary::available(LazyLibrary::Library::gphoto2, why)) return false;
        std::call_once(contextOnce_, [this] { context_ = KORVANEL_GPHOTO2(gp_context_new)(); });
        return true;
    }

    std::once_flag contextOnce_;
    GPContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<CameraBackend> makeGPhotoBackend() { return std::make_unique<GPhotoBackend>(); }

bool gvfsHoldsCameras(const QString& procRoot) {
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric) continue;
        QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "gvfsd-gphoto2" || name == "gvfs-gphoto2-vo") return true;
    }
    return false;
}
