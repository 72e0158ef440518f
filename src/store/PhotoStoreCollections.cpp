#include "store/PhotoStore.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kCollectionsKey = QStringLiteral("smartCollections");

std::optional<QString> requiredString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Missing or null: absent. Anything else must be a string; nullopt in the outer optional is an error.
std::optional<std::optional<QString>> optionalString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::optional<QString>();
    if (!v.isString()) return std::nullopt;
    return std::optional<QString>(v.toString());
}

}  // namespace

QByteArray PhotoStore::encodeCollections(const QList<SmartCollection>& collections) {
    QJsonArray array;
    for (const SmartCollection& c : collections) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), c.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("name"), c.name);
        o.insert(QStringLiteral("minRating"), c.minRating);
        o.insert(QStringLiteral("colorLabel"), c.colorLabel);
        o.insert(QStringLiteral("qualityFilter"), c.qualityFilter);
        if (c.sceneTag) o.insert(QStringLiteral("sceneTag"), *c.sceneTag);
        if (c.keyword) o.insert(QStringLiteral("keyword"), *c.keyword);
        o.insert(QStringLiteral("searchText"), c.searchText);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<SmartCollection>> PhotoStore::decodeCollections(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<SmartCollection> out;
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject o = value.toObject();
        SmartCollection c;
        const auto id = requiredString(o, "id");
        if (!id) return std::nullopt;
        c.id = QUuid::fromString(*id);
        if (c.id.isNull() || id->size() != 36) return std::nullopt;
        const auto name = requiredString(o, "name");
        const auto colorLabel = requiredString(o, "colorLabel");
        const auto quality = requiredString(o, "qualityFilter");
        const auto search = requiredString(o, "searchText");
        if (!name || !colorLabel || !quality || !search) return std::nullopt;
        const QJsonValue rating = o.value(QLatin1String("minRating"));
        if (!rating.isDouble()) return std::nullopt;
        const double r = rating.toDouble();
        if (r != std::trunc(r) || std::fabs(r) > 2147483647.0) return std::nullopt;
        const auto sceneTag = optionalString(o, "sceneTag");
        const auto keyword = optionalString(o, "keyword");
        if (!sceneTag || !keyword) return std::nullopt;
        c.name = *name;
        c.minRating = int(r);
        c.colorLabel = *colorLabel;
        c.qualityFilter = *quality;
        c.sceneTag = *sceneTag;
        c.keyword = *keyword;
        c.searchText = *search;
        out.append(c);
    }
    return out;
}

void PhotoStore::saveCollections() {
    defaults_->setData(kCollectionsKey, encodeCollections(savedCollections));
}

void PhotoStore::loadCollections() {
    const std::optional<QByteArray> data = defaults_->data(kCollectionsKey);
    if (!data) return;
    const std::optional<QList<SmartCollection>> decoded = decodeCollections(*data);
    if (!decoded) return;
    savedCollections = *decoded;
}
