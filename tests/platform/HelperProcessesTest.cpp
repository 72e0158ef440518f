// A helper program a test or benchmark starts goes when that program is killed: a CPU hog or an X
// server left behind would load the machine for every later run.
#include "support/ChildBodies.h"
#include "support/ChildProcesses.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// Running, as opposed to gone or a zombie nobody has reaped yet.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// The program in the middle: starts a helper, says its pid, and waits to be killed.
KORVANEL_CHILD_BODY(HelperProcessesMiddle) {
    QProcess helper;
    ChildProcesses::endWithUs(helper);
    helper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    if (!helper.waitForStarted(10000)) return 2;
    printf("helper %lld\n", helper.processId());
    fflush(stdout);
    helper.waitForFinished(-1);
    return 0;
}

}  // namespace

TEST(HelperProcesses, AHelperEndsWithTheProgramThatStartedIt) {
    QProcess middle;
    ChildBodies::prepare(middle, "HelperProcessesMiddle");
    middle.start();
    ASSERT_TRUE(middle.waitForStarted(10000));
    QByteArray out;
    qint64 helper = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        out += middle.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("helper ")) helper = line.mid(7).trimmed().toLongLong();
        return helper > 0 || middle.state() == QProcess::NotRunning;
    }, 30000));
    ASSERT_GT(helper, 0) << out.constData();
    EXPECT_TRUE(running(helper));
    middle.kill();  // SIGKILL: no destructor, no clean-up of its own
    ASSERT_TRUE(middle.waitForFinished(10000));
    const bool gone = QTest::qWaitFor([&] { return !running(helper); }, 20000);
    if (!gone) ::kill(pid_t(helper), SIGKILL);
    EXPECT_TRUE(gone) << "the helper " << helper << " outlived the program that started it";
}
