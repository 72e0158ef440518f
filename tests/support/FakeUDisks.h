#pragma once

// A stand-in for the UDisks2 daemon on a private message bus that the test starts, so that
// eject and mount events can be tested without a system bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace FakeUDisksBus {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

inline const QString kBlockPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1");
inline const QString kDrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/Card_Reader");

// A stand-in for the UDisks2 daemon: one card reader with one mounted file system.
class FakeUDisks : public QDBusVirtualObject {
public:
    QString mountPoint = QStringLiteral("/media/me/CARD");
    bool canPowerOff = true;
    QString unmountError;  // empty: the unmount succeeds
    QStringList calls;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls << message.path() + QLatin1Char(' ') + message.member();
        if (message.member() == QLatin1String("GetManagedObjects")) {
            QByteArray bytes = mountPoint.toUtf8();
            bytes.append('\0');
            ManagedObjects objects;
            objects[QDBusObjectPath(kBlockPath)][QStringLiteral("org.freedesktop.UDisks2.Filesystem")] = {
                {QStringLiteral("MountPoints"), QVariant::fromValue(QByteArrayList{bytes})}};
            objects[QDBusObjectPath(kBlockPath)][QStringLiteral("org.freedesktop.UDisks2.Block")] = {
                {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(kDrivePath))}};
            objects[QDBusObjectPath(kDrivePath)][QStringLiteral("org.freedesktop.UDisks2.Drive")] = {
                {QStringLiteral("CanPowerOff"), canPowerOff}, {QStringLiteral("Ejectable"), true}};
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        if (message.member() == QLatin1String("Unmount") && !unmountError.isEmpty()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                                     unmountError));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }
};

// A private message bus started for the test, with the fake daemon on it.
class PrivateBus {
public:
    PrivateBus() {
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        for (int i = 0; i < 50 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        service_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("fake-udisks")));
        service_->registerService(QStringLiteral("org.freedesktop.UDisks2"));
        service_->registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &fake,
                                        QDBusConnection::SubPath);
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("volumes-client")));
    }
    ~PrivateBus() {
        if (service_) service_->unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);
        client_.reset();
        service_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("volumes-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks"));
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    bool ok() const { return client_ && client_->isConnected() && service_->isConnected(); }
    QDBusConnection& client() { return *client_; }
    void emitMountChange() {
        QDBusMessage signal = QDBusMessage::createSignal(kBlockPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.UDisks2.Filesystem") << QVariantMap() << QStringList();
        service_->send(signal);
    }

    FakeUDisks fake;

private:
    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> service_;
    std::unique_ptr<QDBusConnection> client_;
};


}  // namespace FakeUDisksBus
