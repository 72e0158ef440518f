#include "model/AppLogger.h"

#include <cstdio>

QString AppLogger::rawValue(LogCategory category) {
    switch (category) {
    case LogCategory::camera: return QStringLiteral("\U0001F4F7");
    case LogCategory::image: return QStringLiteral("\U0001F5BC");
    case LogCategory::folder: return QStringLiteral("\U0001F4C2");
    case LogCategory::clipboard: return QStringLiteral("\U0001F4CB");
    case LogCategory::input: return QStringLiteral("\U0001F446");
    case LogCategory::rating: return QStringLiteral("\u2B50");
    case LogCategory::file: return QStringLiteral("\U0001F4E6");
    case LogCategory::cloud: return QStringLiteral("\u2601\uFE0F");
    case LogCategory::analysis: return QStringLiteral("\U0001F52C");
    case LogCategory::cache: return QStringLiteral("\U0001F4BE");
    case LogCategory::performance: return QStringLiteral("\u26A1");
    case LogCategory::error: return QStringLiteral("\u274C");
    case LogCategory::info: return QStringLiteral("\u2139\uFE0F");
    }
    return {};
}

void AppLogger::log(LogCategory category, const QString& message) {
    const QByteArray line = (rawValue(category) + QLatin1Char(' ') + message).toUtf8();
    std::fprintf(stdout, "%s\n", line.constData());
}
