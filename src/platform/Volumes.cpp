#include "platform/Volumes.h"

#include "platform/WorkQueue.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QStorageInfo>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
constexpr int kUnmountTimeoutMs = 120000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    (void)once;
}

const passwd* account() { return ::getpwuid(::geteuid()); }

// UDisks2 sends paths as NUL-terminated byte strings.
QString pathFromBytes(QByteArray bytes) {
    while (bytes.endsWith('\0')) bytes.chop(1);
    return QDir::cleanPath(QFile::decodeName(bytes));
}

QStringList mountPointsOf(const QVariant& value) {
    QByteArrayList raw;
    if (value.canConvert<QDBusArgument>()) raw = qdbus_cast<QByteArrayList>(value.value<QDBusArgument>());
    else raw = value.value<QByteArrayList>();
    QStringList out;
    for (const QByteArray& b : raw) out << pathFromBytes(b);
    return out;
}

QDBusObjectPath objectPathOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>();
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>());
    return {};
}

QString errorText(const QDBusMessage& reply) {
    const QString text = reply.errorMessage().trimmed();
    return text.isEmpty() ? reply.errorName() : text;
}

QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                  int timeoutMs = -1) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, interface, method);
    if (method != QLatin1String("GetManagedObjects")) msg << QVariantMap();
    return bus.call(msg, QDBus::Block, timeoutMs);
}

}  // namespace

namespace Volumes {

QString userName() {
    if (const passwd* pw = account(); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString homePath() { return QDir::cleanPath(QDir::homePath()); }

QStringList mountParents(const QString& user) {
    QStringList parents;
    if (!user.isEmpty()) {
        parents << QStringLiteral("/media/") + user;
        parents << QStringLiteral("/run/media/") + user;
    }
    parents << QStringLiteral("/mnt");
    return parents;
}

bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

bool isVolumeRootPath(const QString& path, const QString& user) {
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    const QString name = info.fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false;
    return mountParents(user).contains(info.path());
}

QStringList rootsFrom(const QStringList& mountPoints, const QString& user) {
    QStringList roots;
    for (const QString& point : mountPoints) {
        const QString clean = QDir::cleanPath(point);
        if (isVolumeRootPath(clean, user) && !roots.contains(clean)) roots << clean;
    }
    std::stable_sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
        return codePointLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return roots;
}

QStringList mountRoots() {
    QStringList points;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) points << volume.rootPath();
    return rootsFrom(points, userName());
}

}  // namespace Volumes

// ---- monitor ---------------------------------------------------------------------------------

VolumeMonitor::VolumeMonitor(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (!options_.roots) options_.roots = &Volumes::mountRoots;
    known_ = options_.roots();
    settle_.setSingleShot(true);
    settle_.setInterval(150);
    connect(&settle_, &QTimer::timeout, this, &VolumeMonitor::rescan);

    QDBusConnection& bus = options_.bus;
    if (bus.isConnected() && bus.interface()) {
        const auto registered = bus.interface()->isServiceRegistered(kService);
        udisks_ = registered.isValid() && registered.value();
    }
    if (udisks_) {
        // Any change of a file system's mount points, and drives coming and going.
        bus.connect(kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(udisksChanged()));
        bus.connect(kService, kManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                    QStringLiteral("InterfacesAdded"), this, SLOT(udisksChanged()));
        bus.connect(kService, kManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                    QStringLiteral("InterfacesRemoved"), this, SLOT(udisksChanged()));
    } else {
        poll_.setInterval(options_.pollIntervalMs);
        connect(&poll_, &QTimer::timeout, this, &VolumeMonitor::rescan);
        poll_.start();
    }
}

VolumeMonitor& VolumeMonitor::shared() {
    static VolumeMonitor* monitor = new VolumeMonitor(Options{});
    return *monitor;
}

void VolumeMonitor::udisksChanged() { settle_.start(); }

void VolumeMonitor::rescan() {
    const QStringList now = options_.roots();
    const QStringList before = known_;
    known_ = now;
    for (const QString& root : before)
        if (!now.contains(root)) emit unmounted(root);
    for (const QString& root : now)
        if (!before.contains(root)) emit mounted(root);
}

// ---- eject -----------------------------------------------------------------------------------

namespace VolumeEject {

Result eject(const QString& mountPoint, const QDBusConnection& bus) {
    registerTypes();
    if (!bus.isConnected()) return {false, QStringLiteral("시스템 버스에 연결할 수 없습니다")};
    const QDBusMessage objectsReply = call(bus, kManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                           QStringLiteral("GetManagedObjects"));
    if (objectsReply.type() != QDBusMessage::ReplyMessage || objectsReply.arguments().isEmpty())
        return {false, errorText(objectsReply)};
    const ManagedObjects objects = qdbus_cast<ManagedObjects>(objectsReply.arguments().constFirst().value<QDBusArgument>());

    const QString wanted = QDir::cleanPath(mountPoint);
    QString blockPath;
    QDBusObjectPath drivePath;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const auto fs = it.value().constFind(kFilesystem);
        if (fs == it.value().constEnd()) continue;
        if (!mountPointsOf(fs->value(QStringLiteral("MountPoints"))).contains(wanted)) continue;
        blockPath = it.key().path();
        drivePath = objectPathOf(it.value().value(kBlock).value(QStringLiteral("Drive")));
        break;
    }
    if (blockPath.isEmpty()) return {false, QStringLiteral("이 볼륨의 장치를 찾을 수 없습니다")};

    const QDBusMessage unmounted = call(bus, blockPath, kFilesystem, QStringLiteral("Unmount"), kUnmountTimeoutMs);
    if (unmounted.type() != QDBusMessage::ReplyMessage) return {false, errorText(unmounted)};

    // The file system is off; switching the drive off only makes it safe to pull.
    const QString drive = drivePath.path();
    if (drive.isEmpty() || drive == QLatin1String("/")) return {true, {}};
    const InterfaceMap driveProps = objects.value(drivePath);
    const QVariantMap props = driveProps.value(kDrive);
    const bool canPowerOff = props.value(QStringLiteral("CanPowerOff"), true).toBool();
    if (canPowerOff &&
        call(bus, drive, kDrive, QStringLiteral("PowerOff")).type() == QDBusMessage::ReplyMessage)
        return {true, {}};
    if (props.value(QStringLiteral("Ejectable"), true).toBool()) call(bus, drive, kDrive, QStringLiteral("Eject"));
    return {true, {}};
}

void ejectAsync(const QString& mountPoint, QObject* context, std::function<void(const Result&)> done,
                const QDBusConnection& bus) {
    QPointer<QObject> guard(context);
    ConcurrentQueue::global(Qos::userInitiated).async([mountPoint, guard, done, bus] {
        const Result result = eject(mountPoint, bus);
        MainQueue::async([guard, done, result] {
            if (guard && done) done(result);
        });
    });
}

}  // namespace VolumeEject
