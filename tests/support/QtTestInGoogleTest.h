#pragma once

// Qt's QTRY_ macros report a failure to QTest's own log and return, which a GoogleTest program
// never sees: a wait that timed out would let the test pass. Every test program is compiled with
// this header first, so the forms below, which fail the running test, take their place (QTest's
// header guard keeps a later #include <QTest> from bringing the originals back).

#include <QtTest/qtestcase.h>
#include <QtTest/qtestsystem.h>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                    \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return bool(expr); }, (timeout))) \
        << "still false after " << (timeout) << " ms: " #expr
// The bound only ends a wait that would never end; a busy machine may need many seconds for
// what takes a moment on a quiet one.
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                               \
    do {                                                                                   \
        QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (timeout));      \
        ASSERT_EQ(actual, expected) << "after waiting up to " << (timeout) << " ms";       \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 30000)
