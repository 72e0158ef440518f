#pragma once

// Tools and samples that scripts/setup installs, and what the machine must be able to do (mount a
// file system, hold a second one). A test that needs one skips where it is missing, except in
// continuous integration (CI=true, run as root with the tools of scripts/setup): there a missing
// one is a broken set-up, and a skip would hide it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace SetupTools {

inline bool inContinuousIntegration() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

// For a check part-way through a test, which runs only where the tool is there: in CI a missing
// one also fails the test, so the check is never quietly left out.
inline bool present(bool installed, const char* what) {
    if (!installed && inContinuousIntegration())
        ADD_FAILURE() << what << " is missing: scripts/setup installs it";
    return installed;
}

}  // namespace SetupTools

// Leaves the test (or the fixture's SetUp) when `installed` is false: a skip, or in CI a failure.
#define REQUIRE_INSTALLED(installed, what)                                                       \
    if (installed) {                                                                             \
    } else if (SetupTools::inContinuousIntegration())                                            \
        FAIL() << what << " is missing: scripts/setup installs it";                              \
    else                                                                                         \
        GTEST_SKIP() << what << " is missing: scripts/setup installs it"

// The same for what the machine must be able to do: `what` says what, and why it could not.
#define REQUIRE_POSSIBLE(possible, what)                                                          \
    if (possible) {                                                                              \
    } else if (SetupTools::inContinuousIntegration())                                            \
        FAIL() << what << " is not possible here, and continuous integration must be able to"; \
    else                                                                                         \
        GTEST_SKIP() << what << " is not possible here"
