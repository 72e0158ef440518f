#include "selection/SelectionBackupFile.h"

#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace SelectionBackupFile {

QString filePath(const QString& folderPath) {
    return QDir(folderPath).filePath(QLatin1String(fileName));
}

QByteArray encode(const QString& folderPath, const Marks& marks, const QDateTime& savedAt) {
    // nlohmann::json keeps object members in sorted key order.
    nlohmann::json ratings = nlohmann::json::object();
    for (auto it = marks.ratings.cbegin(); it != marks.ratings.cend(); ++it) ratings[it.key().toStdString()] = it.value();
    nlohmann::json picks = nlohmann::json::object();
    for (auto it = marks.spPicks.cbegin(); it != marks.spPicks.cend(); ++it) picks[it.key().toStdString()] = it.value();
    nlohmann::json labels = nlohmann::json::object();
    for (auto it = marks.colorLabels.cbegin(); it != marks.colorLabels.cend(); ++it)
        labels[it.key().toStdString()] = it.value().toStdString();

    nlohmann::json doc = nlohmann::json::object();
    doc["colorLabels"] = std::move(labels);
    doc["folder"] = QDir::cleanPath(folderPath).toStdString();
    doc["ratings"] = std::move(ratings);
    doc["savedAt"] = savedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
    doc["spPicks"] = std::move(picks);
    doc["version"] = 1;
    std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A slash only ever stands inside a string in JSON, so this touches string content only.
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.replace("/", "\\/");
    return bytes;
}

namespace {

QMap<QString, int> ratingsMember(const QJsonValue& value) {
    QMap<QString, int> out;
    if (!value.isObject()) return out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        if (!v.isDouble()) return {};
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d)) return {};
        out.insert(it.key(), static_cast<int>(std::clamp(d, 0.0, 5.0)));
    }
    return out;
}

QMap<QString, bool> picksMember(const QJsonValue& value) {
    QMap<QString, bool> out;
    if (!value.isObject()) return out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isBool()) return {};
        out.insert(it.key(), it.value().toBool());
    }
    return out;
}

QMap<QString, QString> labelsMember(const QJsonValue& value) {
    QMap<QString, QString> out;
    if (!value.isObject()) return out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString()) return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

} // namespace

std::optional<Document> parse(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) return std::nullopt;
    const QJsonObject o = json.object();
    Document doc;
    doc.marks.ratings = ratingsMember(o.value(QLatin1String("ratings")));
    doc.marks.spPicks = picksMember(o.value(QLatin1String("spPicks")));
    doc.marks.colorLabels = labelsMember(o.value(QLatin1String("colorLabels")));
    const QJsonValue folder = o.value(QLatin1String("folder"));
    if (folder.isString()) doc.folder = folder.toString();
    return doc;
}

std::optional<Marks> read(const QString& folderPath) {
    const DataFile::Contents file = DataFile::read(filePath(folderPath), DataFile::Kind::selectionFile);
    if (!file) return std::nullopt;
    const auto doc = parse(file.bytes);
    if (!doc) return std::nullopt;
    return doc->marks;
}

bool write(const QString& folderPath, const Marks& marks, const QDateTime& savedAt) {
    return AtomicFile::write(filePath(folderPath), encode(folderPath, marks, savedAt)).ok();
}

std::optional<Marks> loadSelectionBackup(const PhotoStore& store) {
    const std::optional<QString>& folder = store.folderURL;
    if (!folder) return std::nullopt;
    return read(*folder);
}

} // namespace SelectionBackupFile
