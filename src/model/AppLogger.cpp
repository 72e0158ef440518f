#include "model/AppLogger.h"

#include "model/SystemSpec.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr double kGiB = 1073741824.0;
const QString kTokenKey = QStringLiteral("gdrive_access_token");
const QString kLegacyTokenKey = QStringLiteral("GoogleDriveAccessToken");
const QString kLogsFolderName = QStringLiteral("Korvanel_Logs");

// Set once the logger's state is gone (static destruction): later calls only print.
std::atomic<bool> gLoggerGone{false};
// Set once the application object has ended: the file is no longer written (a new day's header
// needs parts of Qt that static destruction takes away), so later calls only print.
std::atomic<bool> gApplicationEnded{false};

bool writesFile() { return !gLoggerGone.load() && !gApplicationEnded.load(); }

// One thread that takes every file write, in submission order.
class LogWriter {
public:
    LogWriter() : thread_([this] { run(); }) {}

    ~LogWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();  // drains what is queued first
        closeFile();
    }

    void async(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

    void sync(std::function<void()> task) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            task();
            return;
        }
        std::mutex doneMutex;
        std::condition_variable doneCv;
        bool done = false;
        async([&] {
            task();
            std::lock_guard lock(doneMutex);
            done = true;
            doneCv.notify_one();
        });
        std::unique_lock lock(doneMutex);
        doneCv.wait(lock, [&] { return done; });
    }

    // ---- file state: touched only on the writer thread ----
    QString currentLogDate;
    int fd = -1;

    void closeFile() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;  // stopping and drained
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

struct LoggerState {
    std::mutex mutex;  // guards the members below
    std::function<QDateTime()> nowOverride;
    std::shared_ptr<LogUploader> uploader;
    std::optional<QString> displayLine;  // taken on the main thread, read anywhere
    // Last member: its destructor drains the queue while the members above still exist.
    LogWriter writer;

    ~LoggerState() { gLoggerGone.store(true); }
};

void drainAtApplicationExit();

LoggerState& state() {
    static LoggerState s;
    // Write what is queued while Qt still lives; entries logged later are drained at static
    // destruction.
    static const bool hooked = (qAddPostRoutine(drainAtApplicationExit), true);
    Q_UNUSED(hooked);
    return s;
}

void drainAtApplicationExit() {
    AppLogger::flush();
    gApplicationEnded.store(true);
}

QDateTime now() {
    if (gLoggerGone.load())
        return QDateTime::currentDateTime();
    LoggerState& s = state();
    std::function<QDateTime()> override;
    {
        std::lock_guard lock(s.mutex);
        override = s.nowOverride;
    }
    return override ? override() : QDateTime::currentDateTime();
}

QString dayString(const QDateTime& t) { return t.date().toString(QStringLiteral("yyyyMMdd")); }

double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Screens may be read on the main thread only; other threads use the last snapshot.
QString displayLine() {
    if (onMainThread()) {
        QString line = QStringLiteral("Display: Unknown");
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const qreal scale = screen->devicePixelRatio();
                const QSize size = screen->geometry().size();
                line = QStringLiteral("Display: %1 x %2 @ %3Hz, Scale %4")
                           .arg(qint64(size.width() * scale))
                           .arg(qint64(size.height() * scale))
                           .arg(qint64(screen->refreshRate()))
                           .arg(QString::asprintf("%.1f", double(scale)));
            }
        }
        std::lock_guard lock(state().mutex);
        state().displayLine = line;
        return line;
    }
    std::lock_guard lock(state().mutex);
    return state().displayLine.value_or(QStringLiteral("Display: Unknown"));
}

void takeDisplaySnapshotOnce() {
    static std::atomic<bool> taken{false};
    if (!taken.load() && onMainThread() && !gLoggerGone.load()) {
        taken.store(true);
        displayLine();
    }
}

// Whole seconds since the first time the summary asked, so its first line says 0s.
qint64 uptimeSeconds() {
    static const auto firstRead = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - firstRead).count();
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Runs on the writer thread.
void writeToFile(const QString& line) {
    if (gApplicationEnded.load())
        return;  // queued as the application ended
    LogWriter& w = state().writer;
    const QDateTime at = now();
    const QString day = dayString(at);
    if (day != w.currentLogDate) {
        w.closeFile();
        w.currentLogDate = day;
    }
    if (w.fd < 0) {
        const QByteArray path = QFile::encodeName(AppLogger::logDirectory() + QLatin1Char('/') +
                                                  AppLogger::logFileName(at.date()));
        // Creating exclusively gives exactly one header even when two processes start together.
        int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, AppLogger::buildLogHeader(day).toUtf8());
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        w.fd = fd;
    }
    if (w.fd >= 0)
        writeAll(w.fd, AppLogger::fileEntry(line, at).toUtf8());
}

// ---- Qt messages ----
std::atomic<QtMessageHandler> gPreviousQtHandler{nullptr};
// A message raised while one is being queued (the logger's own code warning) only goes on.
thread_local bool tQueueingQtMessage = false;

bool goesToLogFile(QtMsgType type, const char* category) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return false;
    return category && std::strncmp(category, "korvanel.", 9) == 0;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!tQueueingQtMessage && writesFile() && goesToLogFile(type, context.category)) {
        tQueueingQtMessage = true;
        // Printing is left to the previous handler; only the file entry is queued here, so no
        // lock of the caller's is held across anything but the queue.
        const QString line = AppLogger::consoleLine(
            LogCategory::error, QLatin1Char('[') + QString::fromLatin1(context.category) + QStringLiteral("] ") + message,
            unixSeconds());
        state().writer.async([line] { writeToFile(line); });
        if (type == QtFatalMsg)
            AppLogger::flush();  // the process ends right after this handler
        tQueueingQtMessage = false;
    }
    if (const QtMessageHandler previous = gPreviousQtHandler.load())
        previous(type, context, message);
}

QString readMachineInfoPrettyName() {
    QFile f(QStringLiteral("/etc/machine-info"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        QString value = line.mid(16).trimmed();
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// One file-name component: no separators, no control characters, no leading dot.
QString safeComponent(QString name) {
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

std::optional<QString> folderIdFromListReply(const std::optional<QByteArray>& body) {
    if (!body || body->isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue files = doc.object().value(QStringLiteral("files"));
    if (!files.isArray() || files.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue id = files.toArray().first().toObject().value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

}  // namespace

// ---- lines -----------------------------------------------------------------------------------

QString AppLogger::rawValue(LogCategory category) {
    switch (category) {
    case LogCategory::camera: return QStringLiteral("\U0001F4F7");
    case LogCategory::image: return QStringLiteral("\U0001F5BC");
    case LogCategory::folder: return QStringLiteral("\U0001F4C2");
    case LogCategory::clipboard: return QStringLiteral("\U0001F4CB");
    case LogCategory::input: return QStringLiteral("\U0001F446");
    case LogCategory::rating: return QStringLiteral("\u2B50");
    case LogCategory::file: return QStringLiteral("\U0001F4E6");
    case LogCategory::cloud: return QStringLiteral("\u2601\uFE0F");
    case LogCategory::analysis: return QStringLiteral("\U0001F52C");
    case LogCategory::cache: return QStringLiteral("\U0001F4BE");
    case LogCategory::performance: return QStringLiteral("\u26A1");
    case LogCategory::error: return QStringLiteral("\u274C");
    case LogCategory::info: return QStringLiteral("\u2139\uFE0F");
    }
    return {};
}

QString AppLogger::consoleLine(LogCategory category, const QString& message, double unixSeconds) {
    return rawValue(category) + QStringLiteral(" [") + QString::asprintf("%.3f", std::fmod(unixSeconds, 1000.0)) +
           QStringLiteral("] ") + message;
}

QString AppLogger::fileEntry(const QString& consoleLine, const QDateTime& at) {
    return QLatin1Char('[') + at.time().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ") +
           consoleLine + QLatin1Char('\n');
}

void AppLogger::log(LogCategory category, const QString& message) {
    const QString line = consoleLine(category, message, unixSeconds());
    const QByteArray printed = line.toUtf8() + '\n';
    std::fwrite(printed.constData(), 1, size_t(printed.size()), stdout);  // one call: whole lines
    if (!writesFile())
        return;
    takeDisplaySnapshotOnce();
    state().writer.async([line] { writeToFile(line); });
}

// ---- files -----------------------------------------------------------------------------------

QString AppLogger::logDirectory() { return AppPaths::logDir(); }

QString AppLogger::logFileName(const QDate& day) {
    return QStringLiteral("korvanel_") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QString AppLogger::currentLogFile() { return logDirectory() + QLatin1Char('/') + logFileName(now().date()); }

QString AppLogger::buildLogHeader(const QString& dateStr) {
    QStringList lines;
    lines << QStringLiteral("=== Korvanel Log ===");
    lines << QStringLiteral("Version: ") + appVersion();
    lines << QStringLiteral("Device: ") + hostLabel();
    lines << QStringLiteral("Date: ") + dateStr;
    lines << QStringLiteral("OS: ") + SystemSpec::probeOsVersion();
    lines << QStringLiteral("--- Hardware ---");
    lines << hardwareInfoLines();
    lines << QStringLiteral("===\n");
    return lines.join(QLatin1Char('\n'));
}

void AppLogger::flush() {
    if (!writesFile())
        return;
    state().writer.sync([] {
        const int fd = state().writer.fd;
        if (fd >= 0)
            ::fsync(fd);
    });
}

void AppLogger::installQtMessageHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        state();  // the writer exists before the first message needs it
        // Messages raised between these calls meet Qt's own handler; none is lost.
        gPreviousQtHandler.store(qInstallMessageHandler(nullptr));
        qInstallMessageHandler(qtMessageHandler);
    });
}

void AppLogger::setNowForTesting(std::function<QDateTime()> nowFn) {
    std::lock_guard lock(state().mutex);
    state().nowOverride = std::move(nowFn);
}

void AppLogger::resetFileStateForTesting() {
    state().writer.sync([] {
        state().writer.closeFile();
        state().writer.currentLogDate.clear();
    });
}

// ---- facts about the machine ------------------------------------------------------------------

QString AppLogger::appVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("unknown") : v;
}

QString AppLogger::localIP() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return QStringLiteral("unknown");
    QString result = QStringLiteral("unknown");
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char host[1025] = {};
        if (::getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
            result = QString::fromLatin1(host);
            break;
        }
    }
    ::freeifaddrs(list);
    return result;
}

QString AppLogger::hostLabel() {
    QString name = readMachineInfoPrettyName();
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    if (name.isEmpty())
        return QStringLiteral("unknown");
    return name.replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString AppLogger::displayInfoLine() { return displayLine(); }

QStringList AppLogger::hardwareInfoLines() {
    QStringList lines;

    // 1. Model: DMI or device-tree name; the marketing table only knows the other platform's ids.
    if (const auto model = SystemSpec::probeModelIdentifier()) {
        if (const auto marketing = SystemSpec::knownMarketingName(*model))
            lines << QStringLiteral("Model: ") + *marketing + QStringLiteral(" [") + *model + QLatin1Char(']');
        else
            lines << QStringLiteral("Model: ") + *model;
    } else {
        lines << QStringLiteral("Model: Unknown");
    }

    // 2. Chip
    lines << QStringLiteral("Chip: ") + SystemSpec::probeCpuBrand().value_or(QStringLiteral("Unknown"));

    // 3. Cores, with the split of a hybrid processor when the kernel reports one.
    const QString cores = QString::number(SystemSpec::probeCoreCount());
    if (const auto hybrid = SystemSpec::probeHybridCoreCounts())
        lines << QStringLiteral("CPU Cores: %1 (P: %2, E: %3)").arg(cores).arg(hybrid->first).arg(hybrid->second);
    else
        lines << QStringLiteral("CPU Cores: ") + cores;

    // 4. RAM
    lines << QStringLiteral("RAM: ") +
                 QString::asprintf("%.0f", double(SystemSpec::probePhysicalMemory()) / kGiB) +
                 QStringLiteral(" GB");

    // 5. GPU
    lines << QStringLiteral("GPU: ") + SystemSpec::probeGpuName().value_or(QStringLiteral("Unknown"));

    // 6. Storage of "/"
    struct statvfs vfs {};
    if (::statvfs("/", &vfs) == 0) {
        const double unit = double(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        lines << QStringLiteral("Storage: ") + QString::asprintf("%.0f", double(vfs.f_blocks) * unit / kGiB) +
                     QStringLiteral(" GB (free ") + QString::asprintf("%.0f", double(vfs.f_bavail) * unit / kGiB) +
                     QStringLiteral(" GB)");
    } else {
        lines << QStringLiteral("Storage: Unknown");
    }

    // 7. Display
    lines << displayLine();

    // 8. Locale, 9. Time zone
    lines << QStringLiteral("Locale: ") + QLocale::system().name();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString abbreviation = zone.abbreviation(QDateTime::currentDateTime());
    QString tz = QStringLiteral("Timezone: ") + QString::fromUtf8(zone.id());
    if (!abbreviation.isEmpty())
        tz += QStringLiteral(" (") + abbreviation + QLatin1Char(')');
    lines << tz;

    // 10. Uptime, 11. Sandbox (flatpak and snap count as one too)
    lines << QStringLiteral("App Uptime: ") + QString::number(uptimeSeconds()) + QLatin1Char('s');
    const bool sandboxed = qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID") ||
                           qEnvironmentVariableIsSet("FLATPAK_ID") || qEnvironmentVariableIsSet("SNAP");
    lines << (sandboxed ? QStringLiteral("App Sandbox: Yes") : QStringLiteral("App Sandbox: No"));
    return lines;
}

double AppLogger::currentFreeDiskGB() {
    struct statvfs vfs {};
    if (::statvfs("/", &vfs) != 0)
        return 0.0;
    const double unit = double(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    return double(vfs.f_bavail) * unit / kGiB;
}

// ---- upload ----------------------------------------------------------------------------------

void AppLogger::setLogUploader(std::shared_ptr<LogUploader> uploader) {
    std::lock_guard lock(state().mutex);
    state().uploader = std::move(uploader);
}

std::shared_ptr<LogUploader> AppLogger::logUploader() {
    std::lock_guard lock(state().mutex);
    return state().uploader;
}

void AppLogger::sendLogToGoogleDrive(std::function<void(bool, QString)> completion) {
    const QString needLogin = QStringLiteral("Google Drive 로그인이 필요합니다");
    const std::shared_ptr<LogUploader> uploader = logUploader();
    if (!uploader) {
        completion(false, needLogin);
        return;
    }
    auto readToken = [&]() -> std::optional<QString> {
        auto token = uploader->readKeychain(kTokenKey);
        if (token && token->isEmpty())
            token.reset();
        return token;
    };
    std::optional<QString> token = readToken();
    if (!token) {
        uploader->migrateFromUserDefaults(kLegacyTokenKey, kTokenKey);
        token = readToken();
    }
    if (!token) {
        completion(false, needLogin);
        return;
    }

    flush();  // every entry queued so far is in the file
    const QString logFile = currentLogFile();
    if (!QFileInfo::exists(logFile)) {
        completion(false, QStringLiteral("로그 파일이 없습니다"));
        return;
    }
    const QString uploadName = safeComponent(hostLabel() + QLatin1Char('_') + localIP() + QStringLiteral("_v") +
                                             appVersion() + QLatin1Char('_') + dayString(now()) +
                                             QStringLiteral(".log"));
    const QString accessToken = *token;

    auto upload = [uploader, accessToken, logFile, uploadName, completion](std::optional<QString> folderId) {
        if (!folderId || folderId->isEmpty()) {
            completion(false, QStringLiteral("로그 폴더 생성 실패"));
            return;
        }
        const QString tempDir = AppPaths::privateTempDir();
        const QString copy = tempDir.isEmpty() ? QString() : tempDir + QLatin1Char('/') + uploadName;
        if (!copy.isEmpty()) {
            QFile::remove(copy);
            QFile::copy(logFile, copy);
        }
        uploader->uploadFile(copy, *folderId, accessToken,
                             [copy, uploadName, completion](std::optional<LogUploader::UploadResult> result,
                                                            std::optional<QString> error) {
                                 if (!copy.isEmpty())
                                     QFile::remove(copy);
                                 if (result) {
                                     completion(true, QStringLiteral("로그가 전송되었습니다 (") + uploadName +
                                                          QLatin1Char(')'));
                                 } else {
                                     completion(false, QStringLiteral("업로드 실패: ") +
                                                           error.value_or(QStringLiteral("알 수 없는 오류")));
                                 }
                             });
    };

    const QString query = QStringLiteral("name='") + kLogsFolderName +
                          QStringLiteral("' and mimeType='application/vnd.google-apps.folder' and trashed=false");
    uploader->listFiles(query, QStringLiteral("files(id)"), accessToken,
                        [uploader, accessToken, upload](std::optional<QByteArray> body) {
                            if (auto id = folderIdFromListReply(body)) {
                                upload(id);
                                return;
                            }
                            uploader->createFolder(kLogsFolderName, accessToken, upload);
                        });
}
