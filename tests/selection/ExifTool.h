#pragma once

// Runs Debian's exiftool as an independent reader of our files (argument vector, no shell).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace ExifTool {

inline bool available() {
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

// Exit code and standard output of one run.
inline std::pair<int, QByteArray> run(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("exiftool"), arguments);
    if (!process.waitForFinished(60000)) return {-1, {}};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Tags of one file as JSON ("-G" group prefixes, numeric values).
inline QJsonObject read(const QString& path, const QStringList& tags) {
    QStringList args{QStringLiteral("-j"), QStringLiteral("-G"), QStringLiteral("-n"), QStringLiteral("-charset"),
                     QStringLiteral("iptc=UTF8")};
    args << tags << path;
    const auto [code, out] = run(args);
    const QJsonArray array = QJsonDocument::fromJson(out).array();
    return array.isEmpty() ? QJsonObject() : array.first().toObject();
}

} // namespace ExifTool
