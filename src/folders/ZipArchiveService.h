#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Unpacking of photo archives into the private temporary folder.
namespace ZipArchiveService {

struct Limits {
    qint64 maxEntries = 200000;
    qint64 maxTotalBytes = qint64(64) * 1024 * 1024 * 1024;
};

enum class Outcome { ok, cannotCreateFolder, cannotOpen, unsafeEntry, tooLarge, failed, cancelled };

struct Result {
    Outcome outcome = Outcome::failed;
    QString folder;          // the unpack folder, set only on success
    int filesWritten = 0;
    int entriesSkipped = 0;  // links and special files, never written
    bool ok() const { return outcome == Outcome::ok; }
};

// "korvanel_zip_" followed by the textual UUID.
QString unpackFolderPrefix();

// Unpacks `archivePath` into a fresh folder "korvanel_zip_<UUID>" inside `parentDir` (the private
// temporary folder when empty). Blocking; call it off the main thread. Regular files and folders
// are written; links and special files are skipped; an entry that would land outside the folder
// (absolute path, "..", through a link) fails the whole attempt. On any failure the new folder is
// removed. `progress` receives 0..1 on the calling thread's behalf (from a worker thread).
Result unpack(const QString& archivePath, const Limits& limits = {},
              const std::function<void(double)>& progress = {},
              const std::function<bool()>& isCancelled = {}, const QString& parentDir = {});

// Removes an unpack folder, but only one whose name carries the unpack prefix.
bool removeUnpackFolder(const QString& folder);

}  // namespace ZipArchiveService

// Keeps at most one unpacked archive on disk: the previous folder goes when the next archive has
// been unpacked, and the last one at exit. Lives on the main thread.
class ZipSession : public QObject {
    Q_OBJECT
public:
    explicit ZipSession(QObject* parent = nullptr);
    ~ZipSession() override;

    // Unpacks on a worker; `done` runs on the main thread with the unpacked folder (empty on failure).
    // A newer open supersedes an older one still running: the older result is discarded.
    void open(const QString& archivePath, std::function<void(const QString& folder)> done,
              ZipArchiveService::Limits limits = {});

    QString zipTempDir() const { return m_zipTempDir; }
    bool isUnpacking() const { return m_running > 0; }
    void cleanupZipTemp();

signals:
    void progressChanged(double fraction);

private:
    QString m_zipTempDir;
    quint64 m_generation = 0;
    int m_running = 0;
    std::shared_ptr<std::atomic<quint64>> m_liveGeneration = std::make_shared<std::atomic<quint64>>(0);
};
