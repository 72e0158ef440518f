#pragma once

// What every fuzz target shares: a process kept away from the user's files and quiet, and a way
// to stop at a broken promise with a reason.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// Once per process (later calls return at once): HOME and the XDG folders in a private folder
// removed at exit, no message bus, a QCoreApplication, and no log file, console line or Qt message
// of the application's (libFuzzer reports on stderr).
void isolate();

// A folder of the target's own inside that private one, emptied by each call.
QString freshFolder();

QByteArray bytes(const uint8_t* data, size_t size);

// See FuzzSupport.cpp.
void startApplicationLog();

// Prints the reason and aborts: a fuzzer records the input, a replay test fails.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A file's whole bytes written, or read back (empty when unreadable).
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace FuzzSupport

#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) FuzzSupport::fail("%s:%d: " #condition, __FILE__, __LINE__);  \
    } while (false)
