#pragma once

// A tmpfs mounted over a folder for the life of the object: a full card or disk, for real. Mounting
// needs the right to (CI runs as root); where it is refused, mounted() is false and why() says why.
#include "support/SetupTools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/mount.h>

class SmallDisk {
public:
    // `options` as mount(8) takes them: "size=64k", "size=1m,mode=0700".
    SmallDisk(const QString& path, const char* options) : at_(QFile::encodeName(path)) {
        QDir().mkpath(path);
        mounted_ = ::mount("tmpfs", at_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        if (!mounted_) why_ = qt_error_string(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Takes the disk away now, as a card pulled; false while something still holds it.
    bool pull() {
        if (mounted_ && ::umount2(at_.constData(), 0) == 0) mounted_ = false;
        return !mounted_;
    }
    // Write-protects the disk (a card's lock switch), or lifts that again.
    bool setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return mounted_ && ::mount(nullptr, at_.constData(), nullptr, flags, nullptr) == 0;
    }
    QString why() const { return why_; }

private:
    QByteArray at_;
    bool mounted_ = false;
    QString why_;
};

// Mounts `disk` over `path`, or leaves the test where mounting is refused (a skip; in continuous
// integration, which runs as root, a failure).
#define MOUNT_SMALL_DISK(disk, path, options) \
    SmallDisk disk((path), (options));        \
    REQUIRE_POSSIBLE(disk.mounted(), "mounting a tmpfs (" << qPrintable(disk.why()) << ")")
