#pragma once

// The application binary run as a separate process on the test's own XDG folders (settings,
// caches, data), driven line by line through its test driver: what tests of crashes, restarts and
// the way it ends need.
#include "app/TestDriver.h"
#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

class AppProcess {
public:
    AppProcess() {
        for (const char* sub : {"config", "cache", "data", "state", "runtime"}) QDir().mkpath(path(sub));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env_.insert(QStringLiteral("XDG_STATE_HOME"), path("state"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QString::fromLatin1(TestDriver::environmentVariable), QStringLiteral("1"));
    }
    ~AppProcess() { kill(); }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    QString path(const char* sub) const { return dir_.filePath(QString::fromLatin1(sub)); }
    // The environment the application starts with; changes count from the next start().
    QProcessEnvironment& environment() { return env_; }
    QString settingsFile() const { return path("config") + QStringLiteral("/Korvanel/defaults.json"); }

    // The program of the build, or another copy of it (an installed one).
    bool start(const QString& program = QStringLiteral(KORVANEL_APP)) {
        process_.setProcessEnvironment(env_);
        process_.setProgram(program);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")), QIODevice::Append);  // the test's, not the application's
        ChildProcesses::endWithUs(process_);
        process_.start();
        return process_.waitForStarted(10000);
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();  // SIGKILL
        process_.waitForFinished(10000);
    }
    // True once the application ended by itself within the time.
    bool waitForExit(int timeoutMs = 60000) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    }
    QProcess& process() { return process_; }

    // One command and its answer (without the "@@ " prefix); empty when the application is gone.
    QByteArray command(const QByteArray& line, int timeoutMs = 15000) {
        process_.write(line + '\n');
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (process_.canReadLine()) {
                const QByteArray answer = process_.readLine().trimmed();
                if (answer.startsWith("@@ ")) return answer.mid(3);
            }
            if (process_.state() == QProcess::NotRunning) return {};
            process_.waitForReadyRead(100);
        }
        return {};
    }
    QJsonObject state() { return QJsonDocument::fromJson(command("state")).object(); }
    // Asks for the state until `done` holds; false when it did not in time or the application is gone.
    template <typename Done>
    bool waitForState(Done done, int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const QJsonObject s = state();
            if (s.isEmpty()) return false;
            if (done(s)) return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess process_;
};
