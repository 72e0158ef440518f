#pragma once

// Mounted volumes: where removable drives and memory cards are mounted, mount and unmount events,
// and ejecting a drive.
//
//   const QStringList roots = Volumes::mountRoots();           // "/media/me/CARD", ...
//   QObject::connect(&VolumeMonitor::shared(), &VolumeMonitor::mounted, ...);
//   VolumeEject::ejectAsync("/media/me/CARD", this, [](VolumeEject::Result r) { ... });
//
// A volume root is a mount point directly inside /media/<user>, /run/media/<user> or /mnt.
// Events come from UDisks2 on the system bus; without a system bus or UDisks2 the mounts are
// polled every two seconds. Ejecting unmounts the file system through UDisks2 and then powers
// the drive off (or ejects its medium), off the main thread.

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace Volumes {

// The login name of the current user from the password database (mount folders carry it).
QString userName();
// The user's home as the session gives it ($HOME, which a user or a sandbox may point elsewhere).
QString homePath();

// The folders volumes are mounted in for `user`: /media/<user>, /run/media/<user>, /mnt.
QStringList mountParents(const QString& user);

// The volume roots among `mountPoints`: direct children of a mount parent, hidden names left
// out, in code-point order of their names (stable), without duplicates.
QStringList rootsFrom(const QStringList& mountPoints, const QString& user);

// The volume roots mounted now.
QStringList mountRoots();

// True when `path` names a volume root place (a direct child of a mount parent), mounted or not.
bool isVolumeRootPath(const QString& path, const QString& user);

// Code-point order of two texts (UTF-16 order differs above the surrogates).
bool codePointLess(const QString& a, const QString& b);

}  // namespace Volumes

// Tells when volume roots appear and disappear. Main thread.
class VolumeMonitor : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The bus UDisks2 is asked on; an unconnected bus (or no UDisks2 on it) means polling.
        QDBusConnection bus = QDBusConnection::systemBus();
        // Where the roots are read; empty: Volumes::mountRoots().
        std::function<QStringList()> roots;
        int pollIntervalMs = 2000;
    };

    explicit VolumeMonitor(Options options, QObject* parent = nullptr);
    // The monitor of the system's volumes, made on first use.
    static VolumeMonitor& shared();

    // True when the events come from UDisks2, false when the mounts are polled.
    bool watchesUDisks() const { return udisks_; }
    QStringList roots() const { return known_; }

    // Reads the roots again and reports what changed.
    void rescan();

signals:
    void mounted(const QString& root);
    void unmounted(const QString& root);

private slots:
    void udisksChanged();

private:
    Options options_;
    QStringList known_;
    QTimer poll_;
    QTimer settle_;
    bool udisks_ = false;
};

namespace VolumeEject {

struct Result {
    bool ok = false;
    QString error;  // UDisks2's own message when it refused
};

// Unmounts the file system mounted at `mountPoint` through UDisks2, then powers its drive off
// (or ejects the medium). Blocks for as long as the system takes; never call it on the main
// thread.
Result eject(const QString& mountPoint, const QDBusConnection& bus = QDBusConnection::systemBus());

// eject() on a worker; `done` runs on the main thread unless `context` is gone by then.
void ejectAsync(const QString& mountPoint, QObject* context, std::function<void(const Result&)> done,
                const QDBusConnection& bus = QDBusConnection::systemBus());

}  // namespace VolumeEject
