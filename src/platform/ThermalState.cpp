#include "platform/ThermalState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <mutex>
#include <optional>

namespace ThermalState {

namespace {

std::optional<qint64> readNumber(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 v = f.read(64).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QByteArray readWord(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64).trimmed();
}

}  // namespace

bool isCritical(const QString& thermalRoot) {
    const QDir root(thermalRoot);
    for (const QString& zone : root.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = root.filePath(zone);
        const std::optional<qint64> temp = readNumber(dir + QStringLiteral("/temp"));
        if (!temp) continue;
        for (int i = 0; i < 32; ++i) {
            const QString trip = dir + QStringLiteral("/trip_point_%1_").arg(i);
            const QByteArray type = readWord(trip + QStringLiteral("type"));
            if (type.isEmpty()) break;
            if (type != "critical") continue;
            const std::optional<qint64> limit = readNumber(trip + QStringLiteral("temp"));
            if (limit && *limit > 0 && *temp >= *limit) return true;
        }
    }
    return false;
}

bool isCritical() {
    static std::mutex mutex;
    static QElapsedTimer since;
    static bool last = false;
    std::lock_guard lock(mutex);
    if (!since.isValid() || since.elapsed() >= 1000) {
        last = isCritical(QStringLiteral("/sys/class/thermal"));
        since.restart();
    }
    return last;
}

}  // namespace ThermalState
