#pragma once

// A desktop keychain of the test's own: a private D-Bus session bus with gnome-keyring on it, in
// the state asked for, never the user's keyring. Make it before anything in the process talks to
// the session bus: the bus's address is read once per process.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

class SessionKeyring {
public:
    // unlocked: a login keyring, open. locked: the same, locked again. noKeyring: the service runs
    // but holds no keyring at all (a session that never made one).
    enum class State { unlocked, locked, noKeyring };

    SessionKeyring(const QString& folder, State state) {
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                why_ = QString::fromLatin1(tool) + QStringLiteral(" is missing");
                return;
            }
        const QString busDir = folder + QStringLiteral("/bus");
        QDir().mkpath(busDir);
        // A bus that starts nothing by itself: only the keyring started here answers on it.
        QFile config(busDir + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
                                    "<listen>unix:dir=%1</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(busDir)
                         .toUtf8());
        config.close();
        bus_ = start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")},
                     {});
        if (!bus_->waitForReadyRead(10000)) {
            why_ = QStringLiteral("dbus-daemon did not start");
            return;
        }
        address_ = QString::fromUtf8(bus_->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        // Its keyrings live in the test's own data folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/keyring-data"));
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (state != State::noKeyring) arguments << QStringLiteral("--unlock");
        keyring_ = start(QStringLiteral("gnome-keyring-daemon"), arguments, env);
        if (!keyring_->waitForStarted(10000)) {
            why_ = QStringLiteral("gnome-keyring-daemon did not start");
            return;
        }
        if (state != State::noKeyring) keyring_->write("korvanel-test");  // makes and opens the login keyring
        keyring_->closeWriteChannel();
        QDBusConnection session = QDBusConnection::sessionBus();
        const bool serving = QTest::qWaitFor([&] {
            return session.interface() && session.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
        }, 20000);
        if (!serving) {
            why_ = QStringLiteral("the keyring does not answer: ") + QString::fromUtf8(keyring_->readAllStandardError());
            return;
        }
        if (state == State::noKeyring) {
            ready_ = true;
            return;
        }
        QString collection;
        QTest::qWaitFor([&] { return !(collection = defaultCollection()).isEmpty() && collection != QLatin1String("/"); }, 20000);
        if (collection.isEmpty() || collection == QLatin1String("/")) {
            why_ = QStringLiteral("no login keyring was made");
            return;
        }
        if (state == State::locked) {
            QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                               QStringLiteral("/org/freedesktop/secrets"),
                                                               QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
            lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
            const QDBusMessage answer = session.call(lock, QDBus::Block, 10000);
            if (answer.type() == QDBusMessage::ErrorMessage) {
                why_ = QStringLiteral("the keyring did not lock: ") + answer.errorMessage();
                return;
            }
        }
        ready_ = true;
    }
    ~SessionKeyring() {
        for (QProcess* p : {keyring_.get(), bus_.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    SessionKeyring(const SessionKeyring&) = delete;
    SessionKeyring& operator=(const SessionKeyring&) = delete;

    bool ready() const { return ready_; }
    QString why() const { return why_; }

private:
    static std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& env) {
        auto p = std::make_unique<QProcess>();
        // Each in a session of its own, and gone with this program whatever way it ends.
        p->setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        if (!env.isEmpty()) p->setProcessEnvironment(env);
        p->start(program, arguments);
        return p;
    }
    static QString defaultCollection() {
        QDBusMessage read = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                           QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        read << QStringLiteral("default");
        const QDBusReply<QDBusObjectPath> reply = QDBusConnection::sessionBus().call(read, QDBus::Block, 5000);
        return reply.isValid() ? reply.value().path() : QString();
    }

    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> keyring_;
    QString address_;
    QString why_;
    bool ready_ = false;
};
