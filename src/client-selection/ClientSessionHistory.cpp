#include "client-selection/ClientSessionHistory.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

std::optional<int> intValue(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
    return int(d);
}

// Optional fields: absent or null is "none"; any other wrong type fails the entry.
template <class T, class Read>
bool readOptional(const QJsonObject& o, const char* key, std::optional<T>& out, Read read) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    out = read(v);
    return out.has_value();
}

}  // namespace

namespace ClientSessionHistory {

double toReferenceSeconds(const QDateTime& date) { return referenceDate().msecsTo(date) / 1000.0; }

QDateTime fromReferenceSeconds(double seconds) {
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

}  // namespace ClientSessionHistory

QJsonObject ClientSession::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("sessionName"), sessionName);
    o.insert(QStringLiteral("clientName"), clientName);
    o.insert(QStringLiteral("driveFolderID"), driveFolderID);
    o.insert(QStringLiteral("viewerURL"), viewerURL);
    if (shareLink) o.insert(QStringLiteral("shareLink"), *shareLink);
    o.insert(QStringLiteral("uploadedCount"), uploadedCount);
    o.insert(QStringLiteral("selectionLimit"), selectionLimit);
    o.insert(QStringLiteral("createdAt"), ClientSessionHistory::toReferenceSeconds(createdAt));
    if (feedbackSelectedCount) o.insert(QStringLiteral("feedbackSelectedCount"), *feedbackSelectedCount);
    if (feedbackCommentCount) o.insert(QStringLiteral("feedbackCommentCount"), *feedbackCommentCount);
    if (feedbackReceivedAt)
        o.insert(QStringLiteral("feedbackReceivedAt"), ClientSessionHistory::toReferenceSeconds(*feedbackReceivedAt));
    return o;
}

std::optional<ClientSession> ClientSession::fromJson(const QJsonObject& o) {
    ClientSession s;
    const QJsonValue id = o.value(QLatin1String("id"));
    if (!id.isString()) return std::nullopt;
    s.id = QUuid::fromString(id.toString());
    if (s.id.isNull()) return std::nullopt;
    for (auto [key, field] : {std::pair{"sessionName", &s.sessionName}, std::pair{"clientName", &s.clientName},
                              std::pair{"driveFolderID", &s.driveFolderID}, std::pair{"viewerURL", &s.viewerURL}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) return std::nullopt;
        *field = v.toString();
    }
    const auto uploaded = intValue(o.value(QLatin1String("uploadedCount")));
    const auto limit = intValue(o.value(QLatin1String("selectionLimit")));
    const QJsonValue created = o.value(QLatin1String("createdAt"));
    if (!uploaded || !limit || !created.isDouble() || !std::isfinite(created.toDouble())) return std::nullopt;
    s.uploadedCount = *uploaded;
    s.selectionLimit = *limit;
    s.createdAt = ClientSessionHistory::fromReferenceSeconds(created.toDouble());
    const auto string = [](const QJsonValue& v) { return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt; };
    const auto date = [](const QJsonValue& v) {
        return v.isDouble() && std::isfinite(v.toDouble())
                   ? std::optional<QDateTime>(ClientSessionHistory::fromReferenceSeconds(v.toDouble()))
                   : std::nullopt;
    };
    if (!readOptional(o, "shareLink", s.shareLink, string) ||
        !readOptional(o, "feedbackSelectedCount", s.feedbackSelectedCount, intValue) ||
        !readOptional(o, "feedbackCommentCount", s.feedbackCommentCount, intValue) ||
        !readOptional(o, "feedbackReceivedAt", s.feedbackReceivedAt, date))
        return std::nullopt;
    return s;
}

namespace ClientSessionHistory {

QList<ClientSession> load(const UserDefaults& defaults) {
    QList<ClientSession> out;
    const std::optional<QByteArray> data = defaults.data(QString::fromLatin1(historyKey));
    if (!data) return out;
    const QJsonDocument doc = QJsonDocument::fromJson(*data);
    if (!doc.isArray()) return out;
    // One broken entry must not cost the photographer the rest of the history.
    for (const QJsonValue& v : doc.array())
        if (v.isObject())
            if (auto s = ClientSession::fromJson(v.toObject())) out.append(std::move(*s));
    std::stable_sort(out.begin(), out.end(),
                     [](const ClientSession& a, const ClientSession& b) { return a.createdAt > b.createdAt; });
    return out;
}

void store(UserDefaults& defaults, const QList<ClientSession>& sessions) {
    QJsonArray array;
    for (const ClientSession& s : sessions) array.append(s.toJson());
    defaults.setData(QString::fromLatin1(historyKey), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<ClientSession> inserting(QList<ClientSession> history, const ClientSession& session) {
    history.removeIf([&](const ClientSession& s) { return s.driveFolderID == session.driveFolderID; });
    history.prepend(session);
    if (history.size() > maxSessions) history.resize(maxSessions);
    return history;
}

void saveLastSession(UserDefaults& defaults, const std::optional<QString>& folderID, const QString& sessionName,
                     const QString& clientName, const std::optional<QString>& viewerLink) {
    if (folderID)
        defaults.setString(QString::fromLatin1(lastFolderIDKey), *folderID);
    else
        defaults.removeObject(QString::fromLatin1(lastFolderIDKey));
    defaults.setString(QString::fromLatin1(lastSessionNameKey), sessionName);
    defaults.setString(QString::fromLatin1(lastClientNameKey), clientName);
    if (viewerLink)
        defaults.setString(QString::fromLatin1(lastViewerLinkKey), *viewerLink);
    else
        defaults.removeObject(QString::fromLatin1(lastViewerLinkKey));
}

std::optional<LastSession> lastSession(const UserDefaults& defaults) {
    const QString folder = defaults.string(QString::fromLatin1(lastFolderIDKey)).value_or(QString());
    if (folder.isEmpty()) return std::nullopt;
    return LastSession{folder, defaults.string(QString::fromLatin1(lastSessionNameKey)).value_or(QString()),
                       defaults.string(QString::fromLatin1(lastClientNameKey)).value_or(QString()),
                       defaults.string(QString::fromLatin1(lastViewerLinkKey))};
}

const QList<int>& builtInPresets() {
    static const QList<int> presets{5, 10, 20, 30, 50, 100, 0};
    return presets;
}

bool isBuiltInPreset(qint64 value) {
    return std::any_of(builtInPresets().begin(), builtInPresets().end(), [value](int p) { return p == value; });
}

QList<int> loadCustomPresets(const UserDefaults& defaults) {
    const std::optional<QVariantList> list = defaults.array(QString::fromLatin1(customPresetsKey));
    QList<int> out;
    if (!list) return out;
    for (const QVariant& v : *list) {
        const int type = v.typeId();
        if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::ULongLong)
            return {};
        out.append(int(v.toLongLong()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
void storePresets(UserDefaults& defaults, const QList<int>& presets) {
    QVariantList list;
    for (int p : presets) list.append(qint64(p));
    defaults.setArray(QString::fromLatin1(customPresetsKey), list);
}
}  // namespace

QList<int> saveCustomPreset(UserDefaults& defaults, int value) {
    QList<int> presets = loadCustomPresets(defaults);
    if (isBuiltInPreset(value) || presets.contains(value) || value <= 0) return presets;
    presets.append(value);
    std::sort(presets.begin(), presets.end());
    if (presets.size() > maxCustomPresets) presets.resize(maxCustomPresets);
    storePresets(defaults, presets);
    return presets;
}

QList<int> removeCustomPreset(UserDefaults& defaults, int value) {
    QList<int> presets = loadCustomPresets(defaults);
    presets.removeAll(value);
    storePresets(defaults, presets);
    return presets;
}

}  // namespace ClientSessionHistory
