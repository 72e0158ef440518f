#include "metadata/MetadataTemplates.h"

#include "model/AppLogger.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace MetadataTemplates {

namespace {

const char* const members[] = {"name", "creator", "copyright", "usageTerms", "instructions", "city", "country"};

QString* field(MetadataTemplate& t, int i) {
    QString* fields[] = {&t.name, &t.creator, &t.copyright, &t.usageTerms, &t.instructions, &t.city, &t.country};
    return fields[i];
}

}  // namespace

QByteArray encode(const QList<MetadataTemplate>& templates) {
    QJsonArray array;
    for (MetadataTemplate t : templates) {
        QJsonObject o;
        for (int i = 0; i < 7; ++i) o.insert(QLatin1String(members[i]), *field(t, i));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<MetadataTemplate>> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<MetadataTemplate> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        MetadataTemplate t;
        for (int i = 0; i < 7; ++i) {
            const QJsonValue m = o.value(QLatin1String(members[i]));
            if (!m.isString()) return std::nullopt;
            *field(t, i) = m.toString();
        }
        out << t;
    }
    return out;
}

QList<MetadataTemplate> load(UserDefaults& defaults) {
    const QString key = QLatin1String(defaultsKey);
    if (!defaults.contains(key)) return {};
    if (const auto bytes = defaults.data(key))
        if (auto list = decode(*bytes)) return *list;
    return {};
}

void store(UserDefaults& defaults, const QList<MetadataTemplate>& templates) {
    const QString key = QLatin1String(defaultsKey);
    if (defaults.contains(key)) {
        const auto bytes = defaults.data(key);
        if (!bytes || !decode(*bytes)) {
            defaults.setObject(QLatin1String(unreadableKey), defaults.object(key));
            AppLogger::log(LogCategory::error,
                           QStringLiteral("메타데이터 템플릿: 읽을 수 없는 저장값을 %1 에 보관했습니다")
                               .arg(QLatin1String(unreadableKey)));
        }
    }
    defaults.setData(key, encode(templates));
}

bool sameName(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QList<MetadataTemplate> removing(const QList<MetadataTemplate>& templates, const QString& name) {
    QList<MetadataTemplate> out;
    for (const MetadataTemplate& t : templates)
        if (!sameName(t.name, name)) out << t;
    return out;
}

QList<MetadataTemplate> saving(const QList<MetadataTemplate>& templates, const MetadataTemplate& t) {
    QList<MetadataTemplate> out = removing(templates, t.name);
    out << t;
    return out;
}

}  // namespace MetadataTemplates
