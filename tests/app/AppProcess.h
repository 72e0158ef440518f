#pragma once

// The application binary run as a separate process on the test's own XDG folders (settings,
// caches, data), driven line by line through its test driver: what tests of crashes, restarts and
// the way it ends need.
#include "app/TestDriver.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <ostream>

// A photo's marks as the window lists them: its rating and its label's Korean name (empty: none).
struct WindowMarks {
    int rating = 0;
    QString label;
    friend bool operator==(const WindowMarks&, const WindowMarks&) = default;
    friend std::ostream& operator<<(std::ostream& os, const WindowMarks& m) {
        return os << "(" << m.rating << ", " << m.label.toStdString() << ")";
    }
};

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

    // The settings that list a folder by file name.
    static QVariantMap sortedByName() { return {{QStringLiteral("savedSortMode"), QStringLiteral("파일명 (ㄱ→ㅎ)")}}; }
    // The application opens `folder` at its next start, as the folder it had open last; `settings`
    // go in beside it.
    void rememberFolder(const QString& folder, const QVariantMap& settings = {}) const {
        QDir().mkpath(QFileInfo(settingsFile()).path());
        UserDefaults defaults(settingsFile());
        defaults.setString(QStringLiteral("lastFolderPath"), folder);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) defaults.setObject(it.key(), it.value());
        defaults.synchronize();
    }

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

    // Waits until `folder` is open with `count` photos listed and `also` holds.
    bool waitForFolder(const QString& folder, int count, const std::function<bool(const QJsonObject&)>& also = {},
                       int timeoutMs = 60000) {
        return waitForState(
            [&](const QJsonObject& s) {
                return s.value(QStringLiteral("folder")).toString() == folder && !s.value(QStringLiteral("loading")).toBool() &&
                       s.value(QStringLiteral("photos")).toArray().size() == count && (!also || also(s));
            },
            timeoutMs);
    }

    // The marks the window lists, by file name or by base name.
    enum class By { name, base };
    static QMap<QString, WindowMarks> marksOf(const QJsonObject& s, By by = By::name) {
        QMap<QString, WindowMarks> out;
        for (const QJsonValue& v : s.value(QStringLiteral("photos")).toArray()) {
            const QJsonObject p = v.toObject();
            const QString name = p.value(QStringLiteral("name")).toString();
            out.insert(by == By::base ? QFileInfo(name).completeBaseName() : name,
                       WindowMarks{p.value(QStringLiteral("rating")).toInt(), p.value(QStringLiteral("label")).toString()});
        }
        return out;
    }
    QMap<QString, WindowMarks> marks(By by = By::name) { return marksOf(state(), by); }

    // The screen position of something the test driver knows ("photo IMG_1001.JPG", "search",
    // "widget startButton", "menu 셀렉" ...); nothing while it is not on screen.
    std::optional<QPoint> where(const QString& what) {
        const QList<QByteArray> xy = command("where " + what.toUtf8()).split(' ');
        if (xy.size() != 2) return std::nullopt;
        return QPoint(xy[0].toInt(), xy[1].toInt());
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess process_;
};
