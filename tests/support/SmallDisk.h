#pragma once

// A tmpfs mounted over a folder for the life of the object: a full card or disk, for real. Mounting
// needs the right to (CI runs as root); where it is refused, mounted() is false and why() says why.
#include "support/SetupTools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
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

// An ext4 file system of the test's own, an image mounted through a loop device over a folder for
// the life of the object: no other program makes files there, so an inode number it frees is the
// next it hands out, however busy the machine's own disk is. Mounting needs the right to (CI runs
// as root); where it is refused, mounted() is false and why() says why.
class OwnFileSystem {
public:
    explicit OwnFileSystem(const QString& path) : path_(path), image_(path + QStringLiteral(".img")) {
        QDir().mkpath(path);
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(16 << 20)) {
            why_ = QStringLiteral("no room for the image");
            return;
        }
        image.close();
        mounted_ = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image_}) &&
                   run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image_, path_});
    }
    ~OwnFileSystem() {
        if (mounted_ && !run(QStringLiteral("umount"), {path_})) run(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
        QFile::remove(image_);
    }
    OwnFileSystem(const OwnFileSystem&) = delete;
    OwnFileSystem& operator=(const OwnFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }

private:
    bool run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
        why_ = program + QStringLiteral(": ") +
               (p.error() == QProcess::FailedToStart ? QStringLiteral("not installed") : QString::fromUtf8(p.readAll()).trimmed());
        return false;
    }
    QString path_;
    QString image_;
    bool mounted_ = false;
    QString why_;
};
