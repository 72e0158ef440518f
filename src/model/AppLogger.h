#pragma once

#include <QString>
#include <QStringList>

// Category of a log line; its raw value is the emoji that opens the line.
enum class LogCategory {
    camera,
    image,
    folder,
    clipboard,
    input,
    rating,
    file,
    cloud,
    analysis,
    cache,
    performance,
    error,
    info,
};

// The one logging entry point. Static members only; safe from any thread.
class AppLogger {
public:
    AppLogger() = delete;

    static QString rawValue(LogCategory category);
    static void log(LogCategory category, const QString& message);
};
