#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Unpacking of photo archives into an owner-only folder of the user's cache (on disk: a RAM-backed
// runtime folder would hold a whole shoot in memory).
namespace ZipArchiveService {

struct Limits {
    qint64 maxEntries = 200000;
    // A shoot of a few thousand full-size JPEGs; more is no photo archive.
    qint64 maxTotalBytes = qint64(16) * 1024 * 1024 * 1024;
    // Left free on the disk: the unpacked files may take at most what is free beyond this.
    qint64 freeSpaceMargin = qint64(512) * 1024 * 1024;
    // Off only in tests that need a write to fail on a really full disk.
    bool checkFreeSpace = true;
};

// noSpace: the disk was (or would have become) too full; nothing of the archive is kept.
enum class Outcome { ok, cannotCreateFolder, cannotOpen, unsafeEntry, tooLarge, failed, cancelled, noSpace };

struct Result {
    Outcome outcome = Outcome::failed;
    QString folder;          // the unpack folder, set only on success
    int filesWritten = 0;
    int entriesSkipped = 0;  // links and special files, never written
    QString refusedEntry;    // the entry's path inside the archive, for unsafeEntry
    bool ok() const { return outcome == Outcome::ok; }
};

// Why an archive was not opened, in Korean, for the person who chose it; empty for ok and
// cancelled.
QString failureText(const Result& result, const QString& archivePath);

// "korvanel_zip_" followed by the textual UUID.
QString unpackFolderPrefix();

// The cache folder unpacked archives go into (created 0700).
QString defaultParentDir();

// Unpacks `archivePath` into a fresh folder "korvanel_zip_<UUID>" inside `parentDir`
// (defaultParentDir() when empty). Blocking; call it off the main thread. Regular files and folders
// are written; links and special files are skipped; an entry that would land outside the folder
// (absolute path, "..", through a link) fails the whole attempt. The archive must fit in the free
// space less the margin (checked before and while unpacking), and any failed write fails it too.
// On any failure the new folder is removed. `progress` receives 0..1 on the calling thread's
// behalf (from a worker thread).
Result unpack(const QString& archivePath, const Limits& limits = {},
              const std::function<void(double)>& progress = {},
              const std::function<bool()>& isCancelled = {}, const QString& parentDir = {});

// Removes an unpack folder, but only one whose name carries the unpack prefix.
bool removeUnpackFolder(const QString& folder);

// Removes every unpack folder in `parentDir` (defaultParentDir() when empty): what a crash left.
void removeLeftoverUnpackFolders(const QString& parentDir = {});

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
    // How the last finished open ended (ok before any), and why it failed.
    ZipArchiveService::Outcome lastOutcome() const { return m_lastOutcome; }
    QString lastFailureText() const { return m_lastFailure; }
    bool isUnpacking() const { return m_running > 0; }
    void cleanupZipTemp();

signals:
    void progressChanged(double fraction);

private:
    QString m_zipTempDir;
    quint64 m_generation = 0;
    int m_running = 0;
    ZipArchiveService::Outcome m_lastOutcome = ZipArchiveService::Outcome::ok;
    QString m_lastFailure;
    std::shared_ptr<std::atomic<quint64>> m_liveGeneration = std::make_shared<std::atomic<quint64>>(0);
};
