#pragma once

// A private X server (Xvfb) with a window manager (openbox), for tests that drive the shipped
// binary the way a real keyboard and mouse do: key and button events go in through XTest
// (xdotool), so they pass through the X server's own auto-repeat, the window manager's focus and
// Qt's xcb platform plugin, where QTest events never go. The server picks a free display itself
// (-displayfd); the window manager runs on folders of the session's own. Nothing of the machine's
// own display, settings or keyboard is read or changed.
#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>

class XSession {
public:
    // The programs the session needs; the missing ones, or empty.
    static QStringList missingTools() {
        QStringList missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xset", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) missing << QString::fromLatin1(tool);
        return missing;
    }

    // `screen`: Xvfb's WxHxDepth.
    explicit XSession(const QString& screen = QStringLiteral("1600x1000x24")) {
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1: the server takes the first free display number and writes it to its output.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        server_.setStandardErrorFile(dir_.filePath(QStringLiteral("xvfb.log")));
        ChildProcesses::endWithUs(server_);
        server_.start();
        if (!server_.waitForStarted(10000)) return;
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        while (!number.endsWith('\n') && timer.elapsed() < 30000 && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(500);
            number += server_.readAllStandardOutput();
        }
        if (!number.endsWith('\n')) return;
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DISPLAY"), display_);
        env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env_.remove(QStringLiteral("XAUTHORITY"));
        for (const char* sub : {"home", "config", "cache", "data"}) QDir().mkpath(dir_.filePath(QString::fromLatin1(sub)));
        QProcessEnvironment wmEnv = env_;
        wmEnv.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        wmEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        wmEnv.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
        wmEnv.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        wm_.setProcessEnvironment(wmEnv);
        wm_.setProgram(QStringLiteral("openbox"));
        // The window manager runs its startup command once it manages the screen: a window mapped
        // before that is taken over later and never given the keyboard.
        const QString started = dir_.filePath(QStringLiteral("wm-started"));
        wm_.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + started});
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.setStandardErrorFile(dir_.filePath(QStringLiteral("openbox.log")));
        ChildProcesses::endWithUs(wm_);
        wm_.start();
        if (!wm_.waitForStarted(10000)) return;
        // The window manager is up once it has named itself on the root window.
        const bool managed = waitFor([&] {
            return QFileInfo::exists(started) &&
                   output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                       .contains("window id");
        });
        ready_ = managed && run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")});
    }
    ~XSession() {
        for (auto& [key, holder] : held_) {
            holder->kill();
            holder->waitForFinished(5000);
        }
        for (QProcess* p : {&wm_, &server_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ready() const { return ready_; }
    QString display() const { return display_; }
    qint64 serverPid() const { return server_.processId(); }
    // What went wrong, for a failed start.
    QString log() const {
        QString text;
        for (const char* name : {"xvfb.log", "openbox.log"}) {
            QFile f(dir_.filePath(QString::fromLatin1(name)));
            if (f.open(QIODevice::ReadOnly)) text += QString::fromLatin1(name) + QStringLiteral(":\n") + QString::fromUtf8(f.readAll());
        }
        return text;
    }

    // Runs an X client on this display; true when it ended well.
    bool run(const QString& program, const QStringList& args, int timeoutMs = 30000) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QByteArray output(const QString& program, const QStringList& args, int timeoutMs = 30000) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) return {};
        return p.readAllStandardOutput();
    }
    bool xdotool(const QStringList& args) const { return run(QStringLiteral("xdotool"), args); }

    // The server's auto-repeat: the first repeat after `delayMs`, then `perSecond` a second.
    bool setRepeat(int delayMs, int perSecond) const {
        return run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QString::number(delayMs),
                                            QString::number(perSecond)});
    }
    // Holds `key` (an X key name: "4", "space", "Delete", "ctrl+z") down for `seconds`, then lets
    // go: the server repeats it meanwhile as a keyboard does.
    bool hold(const QString& key, double seconds) const {
        return xdotool({QStringLiteral("keydown"), key, QStringLiteral("sleep"), QString::number(seconds),
                        QStringLiteral("keyup"), key});
    }
    // Presses `key` and keeps it down (the server repeats it) until keyUp. One xdotool holds it
    // meanwhile: the server lets go of a key when the client that pressed it leaves.
    bool keyDown(const QString& key) {
        auto holder = std::make_unique<QProcess>();
        holder->setProcessEnvironment(env_);
        holder->start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), key, QStringLiteral("sleep"), QStringLiteral("600"),
                                                  QStringLiteral("keyup"), key});
        if (!holder->waitForStarted(10000)) return false;
        held_[key] = std::move(holder);
        return true;
    }
    bool keyUp(const QString& key) {
        const bool released = xdotool({QStringLiteral("keyup"), key});
        if (auto it = held_.find(key); it != held_.end()) {
            it->second->kill();
            it->second->waitForFinished(5000);
            held_.erase(it);
        }
        return released;
    }
    // A short press and release.
    bool tap(const QString& key) const { return xdotool({QStringLiteral("key"), key}); }
    // Types text into what holds the keyboard.
    bool type(const QString& text) const { return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}); }
    // A left click at a screen position.
    bool click(QPoint at) const {
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                        QStringLiteral("1")});
    }
    // Makes the window the window manager's active one (as a click on its title bar would).
    bool activate(const QString& windowId) const {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
    }

    // The environment of a program started on this display.
    QProcessEnvironment environment(QProcessEnvironment base) const {
        base.insert(QStringLiteral("DISPLAY"), display_);
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        base.remove(QStringLiteral("WAYLAND_DISPLAY"));
        base.remove(QStringLiteral("XAUTHORITY"));
        return base;
    }

    // Polls `done` until it holds; false when it did not within the time.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (done()) return true;
            QThread::msleep(50);
        }
        return done();
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QProcess wm_;
    std::map<QString, std::unique_ptr<QProcess>> held_;  // keys held down, by name
    QProcessEnvironment env_;
    QString display_;
    bool ready_ = false;
};
