#pragma once

// Helper programs a test or a benchmark starts (a CPU hog, an X server, the application under test)
// end with it, also when it is killed or crashes: the kernel sends them SIGKILL as it goes, so
// nothing keeps running on a machine others share.
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ChildProcesses {

// Before start(). The signal comes when the thread that starts the process ends: start it from a
// thread that lives as long as the process should (the main thread).
inline void endWithUs(QProcess& process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent went before the signal was asked for
    });
}

}  // namespace ChildProcesses
