#pragma once

// Work a test runs in a process of its own, started from its own test program: a program that is
// killed, or one that ends while work still runs. Such a body is no test: started with
// KORVANEL_TEST_CHILD=<name>, the program runs that body instead of its tests and ends as the
// application does (main returns: the application object goes, then the statics), so no body is
// ever listed, run or counted as a test.
#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <optional>

namespace ChildBodies {

inline constexpr char environmentVariable[] = "KORVANEL_TEST_CHILD";

using Body = std::function<int()>;

inline QMap<QByteArray, Body>& registry() {
    static QMap<QByteArray, Body> bodies;
    return bodies;
}

// At static initialisation, through KORVANEL_CHILD_BODY.
inline bool add(const char* name, Body body) {
    registry().insert(QByteArray(name), std::move(body));
    return true;
}

// The body this process was started to run; nothing in a run of the tests. A name the program
// does not know runs a body that fails.
inline std::optional<Body> requested() {
    const QByteArray name = qgetenv(environmentVariable);
    if (name.isEmpty()) return std::nullopt;
    if (const auto it = registry().constFind(name); it != registry().constEnd()) return *it;
    return Body([name] {
        qCritical("no child body named %s in this test program", name.constData());
        return 127;
    });
}

// Prepares `process` to run the body `name` of this test program, with `env` besides.
inline void prepare(QProcess& process, const char* name,
                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    env.insert(QString::fromLatin1(environmentVariable), QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({});
}

}  // namespace ChildBodies

// Defines the body `name`, returning the child's exit code:
//   KORVANEL_CHILD_BODY(MiddleProcess) { ...; return 0; }
#define KORVANEL_CHILD_BODY(name)                                                                   \
    static int name##ChildBody();                                                                   \
    [[maybe_unused]] static const bool name##ChildBodyAdded = ::ChildBodies::add(#name, name##ChildBody); \
    static int name##ChildBody()
