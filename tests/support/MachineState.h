#pragma once

// What a test reads of the machine to prove the application does not listen to it.
#include <QDir>
#include <QFile>
#include <QString>

namespace MachineState {

// How many of the process's open files are the kernel's memory-pressure monitors.
inline int pressureMonitorsOpen(qint64 pid) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    int n = 0;
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd) == QLatin1String("/proc/pressure/memory")) ++n;
    return n;
}

}  // namespace MachineState
