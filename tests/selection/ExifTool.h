#pragma once

// Runs Debian's exiftool as an independent reader of our files (argument vector, no shell).

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <ostream>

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

// The rating and label text of a sidecar (0 and empty where it has none).
struct SidecarMarks {
    int rating = 0;
    QString label;
    friend bool operator==(const SidecarMarks&, const SidecarMarks&) = default;
    friend std::ostream& operator<<(std::ostream& os, const SidecarMarks& m) {
        return os << "(" << m.rating << ", " << m.label.toStdString() << ")";
    }
};

// Every sidecar (*.xmp, any case) of `folder`, by base name, in one run.
inline QMap<QString, SidecarMarks> sidecarMarks(const QString& folder) {
    const auto [code, json] = run({QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-XMP:Rating"),
                                   QStringLiteral("-XMP:Label"), QStringLiteral("-ext"), QStringLiteral("xmp"), folder});
    QMap<QString, SidecarMarks> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        out.insert(QFileInfo(o.value(QStringLiteral("SourceFile")).toString()).completeBaseName(),
                   SidecarMarks{o.value(QStringLiteral("Rating")).toInt(), o.value(QStringLiteral("Label")).toString()});
    }
    return out;
}

} // namespace ExifTool
