#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Category of a log line; its raw value is the emoji that opens the line.
enum class LogCategory {
    camera,
    image,
    folder,
    clipboard,
    input,
    rating,
    file,
    cloud,
    analysis,
    cache,
    performance,
    error,
    info,
};

// What sending the log to Drive needs of the keychain and the Drive client. The Drive area
// installs one with AppLogger::setLogUploader(); until then an upload ends as "not logged in".
class LogUploader {
public:
    struct UploadResult {
        QString fileId;
        QString name;
    };
    virtual ~LogUploader() = default;

    // The keychain text stored under the account key, or nothing.
    virtual std::optional<QString> readKeychain(const QString& key) = 0;
    // Moves a token still kept in the user defaults into the keychain.
    virtual void migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey) = 0;
    // GET files?q=<query>&fields=<fields> of the Drive v3 API (the query is plain text; the
    // client encodes it). The reply body, or nothing when the request failed.
    virtual void listFiles(const QString& query, const QString& fields, const QString& accessToken,
                           std::function<void(std::optional<QByteArray> body)> completion) = 0;
    // A new folder without parent; its id or nothing.
    virtual void createFolder(const QString& name, const QString& accessToken,
                              std::function<void(std::optional<QString> folderId)> completion) = 0;
    // Uploads the local file into the folder under its own file name.
    virtual void uploadFile(const QString& filePath, const QString& folderId, const QString& accessToken,
                            std::function<void(std::optional<UploadResult> result,
                                               std::optional<QString> errorDescription)> completion) = 0;
};

// The one logging entry point. Static members only; safe from any thread. Every call prints a
// console line and queues it for the day's log file, written in order by one writer thread.
class AppLogger {
public:
    AppLogger() = delete;

    static QString rawValue(LogCategory category);
    static void log(LogCategory category, const QString& message);

    // "<emoji> [<unix seconds mod 1000, %.3f>] <message>"
    static QString consoleLine(LogCategory category, const QString& message, double unixSeconds);
    // "[HH:mm:ss.SSS] <console line>\n"
    static QString fileEntry(const QString& consoleLine, const QDateTime& at);

    // The log folder (created when missing) and today's file in it, existing or not.
    static QString logDirectory();
    static QString currentLogFile();
    static QString logFileName(const QDate& day);  // "korvanel_yyyyMMdd.log"

    // Header of a new day's file; ends with "===" and one line break.
    static QString buildLogHeader(const QString& dateStr);

    static QString appVersion();
    // The computer's name with spaces as "_", or "unknown".
    static QString hostLabel();
    // The IPv4 address of the first interface that is up and not the loopback, as text, or
    // "unknown".
    static QString localIP();
    static QStringList hardwareInfoLines();
    // The display's line of those; called on the main thread it is taken anew, elsewhere the last
    // one taken is given.
    static QString displayInfoLine();
    // Free space of the file system holding "/" in GiB; 0 when unreadable.
    static double currentFreeDiskGB();

    // Uploads today's log into the Drive folder "Korvanel_Logs". The completion gets success and
    // a message for the user; it runs on the calling thread for the early failures, otherwise on
    // whatever thread the uploader reports on. Never call from the writer thread.
    static void sendLogToGoogleDrive(std::function<void(bool ok, QString message)> completion);
    static void setLogUploader(std::shared_ptr<LogUploader> uploader);
    static std::shared_ptr<LogUploader> logUploader();

    // Returns once every entry queued before the call is in the file and synced to disk.
    static void flush();

    // Sends warnings and errors of the application's own logging categories ("korvanel.*") to the
    // log file too; the handler that was installed before still gets every message. Call once the
    // application object exists; later calls do nothing.
    static void installQtMessageHandler();

    // ---- tests ----
    // Replaces the wall clock used for the day and the entry stamps (nullptr: the real clock).
    static void setNowForTesting(std::function<QDateTime()> now);
    // Forgets the open file as a new process would (after a flush).
    static void resetFileStateForTesting();
};

// Debug hook that costs nothing: the message is type-checked but never evaluated.
#define plog(...) (static_cast<void>(sizeof((__VA_ARGS__))))
