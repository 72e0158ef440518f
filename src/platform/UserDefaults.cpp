#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemError.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>
#include <limits>

Q_LOGGING_CATEGORY(lcDefaults, "korvanel.defaults")

namespace {

using json = nlohmann::json;

constexpr int kSaveDelayMs = 300;
const char* const kDataTag = "$data";
// Member of the settings file holding values whose record files could not be written.
const char* const kPendingRecords = "$pendingRecords";

// Brings a value to the stored form; nullopt for a type that has no place in the file.
std::optional<QVariant> storable(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QString:
        return v;
    case QMetaType::QByteArray:
        return v;
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : v.toStringList())
            list.append(s);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) {
            auto n = storable(e);
            if (!n)
                return std::nullopt;
            out.append(*n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            auto n = storable(it.value());
            if (!n)
                return std::nullopt;
            out.insert(it.key(), *n);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

json toJson(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool: return json(v.toBool());
    case QMetaType::LongLong: return json(v.toLongLong());
    case QMetaType::Double: return json(v.toDouble());
    case QMetaType::QString: return json(v.toString().toStdString());
    case QMetaType::QByteArray: return json{{kDataTag, v.toByteArray().toBase64().toStdString()}};
    case QMetaType::QVariantList: {
        json a = json::array();
        for (const QVariant& e : v.toList())
            a.push_back(toJson(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        json o = json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[it.key().toStdString()] = toJson(it.value());
        return o;
    }
    default: return json();
    }
}

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// null members are dropped (an invalid QVariant).
QVariant fromJson(const json& j) {
    switch (j.type()) {
    case json::value_t::boolean: return QVariant(j.get<bool>());
    case json::value_t::number_integer: return QVariant(qint64(j.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case json::value_t::number_float: return QVariant(j.get<double>());
    case json::value_t::string: return QVariant(fromStd(j.get<std::string>()));
    case json::value_t::array: {
        QVariantList list;
        for (const json& e : j) {
            QVariant v = fromJson(e);
            if (v.isValid())
                list.append(v);
        }
        return QVariant(list);
    }
    case json::value_t::object: {
        if (j.size() == 1 && j.contains(kDataTag) && j[kDataTag].is_string()) {
            const std::string b64 = j[kDataTag].get<std::string>();
            return QVariant(QByteArray::fromBase64(QByteArray(b64.data(), qsizetype(b64.size()))));
        }
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it) {
            QVariant v = fromJson(it.value());
            if (v.isValid())
                map.insert(fromStd(it.key()), v);
        }
        return QVariant(map);
    }
    default: return QVariant();
    }
}

// The record file of a key, or of one member of it.
QString recordName(const QString& key, const std::optional<QString>& member) {
    QByteArray id = key.toUtf8();
    if (member) {
        id += '\0';
        id += member->toUtf8();
    }
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex()) + QStringLiteral(".json");
}

QByteArray recordText(const QString& key, const std::optional<QString>& member, const QVariant& value) {
    json o = json::object();
    o["key"] = key.toStdString();
    if (member)
        o["member"] = member->toStdString();
    o["value"] = toJson(value);
    return QByteArray::fromStdString(o.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

// A value stored as one record per member: a dictionary with members.
bool isMemberwise(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantMap && !v.toMap().isEmpty();
}

bool sameValue(const QVariant& a, const QVariant& b) { return a.metaType() == b.metaType() && a == b; }

// The members that differ between two dictionaries, those only one of them has included.
QSet<QString> changedMembers(const QVariantMap& before, const QVariantMap& after) {
    QSet<QString> out;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !sameValue(*old, *it))
            out.insert(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            out.insert(it.key());
    return out;
}

bool isNumber(const QVariant& v) {
    const int t = v.metaType().id();
    return t == QMetaType::LongLong || t == QMetaType::Double;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(AppPaths::configDir() + QStringLiteral("/defaults.json"));
    static const bool wired = [] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (instance.thread() != app->thread())
                instance.moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, &instance, [] { instance.synchronize(); });
        }
        instance.separateGrowingValues();
        // The last write while the application object and what it needs still exist: writing
        // (and logging a failure) from the static destructor would use parts of Qt already gone.
        qAddPostRoutine([] { instance.finish(); });
        return true;
    }();
    Q_UNUSED(wired);
    return instance;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath) {
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, [this] { synchronize(); });
    load();
}

UserDefaults::~UserDefaults() {
    bool finished;
    {
        std::lock_guard lock(mutex_);
        finished = finished_;
    }
    if (!finished)
        synchronize();
}

void UserDefaults::finish() {
    synchronize();
    std::lock_guard lock(mutex_);
    finished_ = true;
}

void UserDefaults::load() {
    // The settings file, then the records over it (a value the file still holds from before its
    // key was stored apart is older than its records), then what the file keeps for records that
    // could not be written (newer than them).
    QVariantMap pending;
    loadSettingsFile(pending);
    loadRecords();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        values_.insert(it.key(), it.value());
        dirtyKeys_.insert(it.key());
        dirty_ = true;
    }
}

void UserDefaults::loadSettingsFile(QVariantMap& pending) {
    const DataFile::Contents contents = DataFile::read(filePath_, DataFile::Kind::settings);
    if (contents.status == DataFile::Status::missing)
        return;
    if (!contents.ok()) {
        qCWarning(lcDefaults).noquote() << "Cannot read settings file" << filePath_ << ":" << contents.reason();
        switch (contents.status) {
        case DataFile::Status::tooLarge:
            setAside(filePath_, QStringLiteral("설정 파일이 너무 커서(%1MB 초과)").arg(DataFile::maxBytes(DataFile::Kind::settings) >> 20));
            break;
        case DataFile::Status::notRegularFile:
            setAside(filePath_, QStringLiteral("설정 파일 자리에 일반 파일이 아닌 것이 있어"));
            break;
        default:
            setAside(filePath_, QStringLiteral("설정 파일을 읽을 수 없어(%1)").arg(qt_error_string(contents.error)));
            break;
        }
        return;
    }
    const QByteArray& bytes = contents.bytes;
    const bool tooDeep = !DataFile::jsonNestingWithin(bytes);
    json root = tooDeep ? json(json::value_t::discarded)
                        : json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!tooDeep && !root.is_discarded() && root.is_object()) {
        for (auto it = root.begin(); it != root.end(); ++it) {
            QVariant v = fromJson(it.value());
            if (!v.isValid())
                continue;
            const QString key = fromStd(it.key());
            if (key == QLatin1String(kPendingRecords)) {
                pending = v.toMap();
                continue;
            }
            values_.insert(key, v);
            inlineKeys_.insert(key);
        }
        return;
    }
    setAside(filePath_, QStringLiteral("설정 파일의 형식이 잘못되어"));
}

QString UserDefaults::recordsFolder() const {
    const QFileInfo info(filePath_);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".d");
}

void UserDefaults::loadRecords() {
    const QDir dir(recordsFolder());
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Dirs | QDir::Hidden |
                                                                            QDir::System | QDir::NoDotAndDotDot);
    struct Record {
        QString name;
        QByteArray bytes;
        QString key;
        std::optional<QString> member;
        QVariant value;
    };
    // A key's whole record before its member records: a write cut short between the two leaves
    // both, and the members are then never wiped by the whole record read after them.
    QList<Record> whole, members;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const DataFile::Contents file = DataFile::read(path, DataFile::Kind::settings);
        json record = file.ok() && DataFile::jsonNestingWithin(file.bytes)
                          ? json::parse(file.bytes.constData(), file.bytes.constData() + file.bytes.size(), nullptr, false)
                          : json(json::value_t::discarded);
        const bool valid = record.is_object() && record.contains("key") && record["key"].is_string() &&
                           record.contains("value") && (!record.contains("member") || record["member"].is_string());
        QVariant value = valid ? fromJson(record["value"]) : QVariant();
        if (!value.isValid()) {
            setAside(path, QStringLiteral("설정 기록 파일 하나를 읽을 수 없어"));
            continue;
        }
        Record r{name, file.bytes, fromStd(record["key"].get<std::string>()), std::nullopt, std::move(value)};
        if (record.contains("member")) {
            r.member = fromStd(record["member"].get<std::string>());
            members.append(std::move(r));
        } else {
            whole.append(std::move(r));
        }
    }
    for (const QList<Record>* list : {&whole, &members}) {
        for (const Record& r : *list) {
            QVariant value = r.value;
            if (r.member) {
                // Over the settings file's map, member by member: a write cut short leaves the
                // members it had not reached in the file.
                QVariantMap map = values_.value(r.key).toMap();
                map.insert(*r.member, value);
                value = map;
            }
            values_.insert(r.key, value);
            if (!r.member)
                wholeRecordKeys_.insert(r.key);
            recordFiles_[r.key].insert(r.name);
            recordText_.insert(r.name, r.bytes);
        }
    }
}

bool UserDefaults::isSeparate(const QString& key) const {
    if (splitKeys_.contains(key))
        return true;
    for (const QString& prefix : separatePrefixes_)
        if (key.startsWith(prefix))
            return true;
    return false;
}

void UserDefaults::separateGrowingValues() {
    storeKeysSeparately(QStringLiteral("develop:"));
    for (const char* key : {"folderRatings", "folderSpacePicks", "folderColorLabels", "folderSavedAt",
                            "folderSidecarRatings", "folderSidecarLabels", "folderRatingsChangedAt",
                            "folderSpacePicksChangedAt", "folderColorLabelsChangedAt", "folderWaitingPhotos"})
        storeMembersSeparately(QString::fromLatin1(key));
}

void UserDefaults::storeKeysSeparately(const QString& prefix) {
    {
        std::lock_guard lock(mutex_);
        separatePrefixes_.append(prefix);
        moveOutInlineKeys();
    }
    scheduleSave();
}

void UserDefaults::storeMembersSeparately(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        splitKeys_.insert(key);
        // A whole record still on disk (stored before the split, or left by a write cut short) is
        // read under the member records at the next start: only a whole write removes it, and
        // a member removed by a member-only write would come back.
        if (wholeRecordKeys_.contains(key)) {
            dirtyKeys_.insert(key);
            dirtyMembers_.remove(key);
            dirty_ = true;
        }
        moveOutInlineKeys();
    }
    scheduleSave();
}

void UserDefaults::moveOutInlineKeys() {
    for (const QString& key : std::as_const(inlineKeys_)) {
        if (!isSeparate(key))
            continue;
        dirtyKeys_.insert(key);
        dirty_ = true;
    }
}

// Moves a file that cannot be used out of the way, keeping all of it, so that the settings of
// this session can be saved; `why` opens the sentence that tells the person. When it cannot be
// moved, nothing is written this session: its contents are unknown.
bool UserDefaults::setAside(const QString& path, const QString& why) {
    // Moved, not copied: a pipe or a device cannot be copied, and nothing is lost.
    const QString aside = DataFile::setAside(path);
    if (!aside.isEmpty()) {
        qCWarning(lcDefaults).noquote() << "Settings file" << path << "kept as" << aside << "- starting without it";
        addTrouble({why + QStringLiteral(" 기본 설정으로 시작합니다. 원래 파일은 ") + aside +
                        QStringLiteral(" 에 보관했습니다.")});
        return true;
    }
    writable_ = false;
    qCWarning(lcDefaults).noquote() << "Settings file" << path
                                    << "could not be moved aside; starting without it, changes will not be saved";
    addTrouble({why + QStringLiteral(" 기본 설정으로 시작합니다. 파일을 옮길 수도 없어 이번 실행에서 바꾼 설정은 "
                                     "저장되지 않습니다: ") +
                    path});
    return false;
}

void UserDefaults::addTrouble(Trouble trouble) {
    {
        std::lock_guard lock(mutex_);
        troubles_.append(std::move(trouble));
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(troubleNotification), filePath_, {});
}

QList<UserDefaults::Trouble> UserDefaults::takeTroubles() {
    std::lock_guard lock(mutex_);
    return std::exchange(troubles_, {});
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QStringList UserDefaults::keysStartingWith(const QString& prefix) const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (auto it = values_.lowerBound(prefix); it != values_.constEnd() && it.key().startsWith(prefix); ++it)
        out << it.key();
    return out;
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong: return v.toLongLong() != 0;
    case QMetaType::Double: return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    default: return false;
    }
}

qint64 UserDefaults::integer(const QString& key) const {
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return 0;
        if (d >= 9.2e18 || d <= -9.2e18)
            return d > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        return ok && std::isfinite(d) && std::fabs(d) < 9.2e18 ? qint64(d) : 0;
    }
    default: return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong: return double(v.toLongLong());
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default: return 0.0;
    }
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    if (isNumber(v))
        return v.metaType().id() == QMetaType::LongLong ? QString::number(v.toLongLong())
                                                        : QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const {
    const QVariant v = object(key);
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
    const auto list = array(key);
    if (!list)
        return std::nullopt;
    QStringList out;
    for (const QVariant& e : *list) {
        if (e.metaType().id() != QMetaType::QString)
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const {
    const QVariant v = object(key);
    if (v.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    if (v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, QVariant(value)); }
void UserDefaults::setInteger(const QString& key, qint64 value) { store(key, QVariant(value)); }
void UserDefaults::setDouble(const QString& key, double value) { store(key, QVariant(value)); }
void UserDefaults::setString(const QString& key, const QString& value) { store(key, QVariant(value)); }
void UserDefaults::setArray(const QString& key, const QVariantList& value) { setObject(key, QVariant(value)); }
void UserDefaults::setStringArray(const QString& key, const QStringList& value) { setObject(key, QVariant(value)); }
void UserDefaults::setDictionary(const QString& key, const QVariantMap& value) { setObject(key, QVariant(value)); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { store(key, QVariant(value)); }

bool UserDefaults::setObject(const QString& key, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        // A null QString or QByteArray is still a value of its type.
        const int t = value.metaType().id();
        if (t != QMetaType::QString && t != QMetaType::QByteArray) {
            removeObject(key);
            return true;
        }
    }
    auto n = storable(value);
    if (!n) {
        qCWarning(lcDefaults).noquote() << "Refused to store a value of type" << value.typeName() << "under" << key;
        return false;
    }
    store(key, *n);
    return true;
}

void UserDefaults::removeObject(const QString& key) { store(key, QVariant()); }

bool UserDefaults::setDictionaryMembers(const QString& key, const QVariantMap& members) {
    QVariantMap given;
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (!it->isValid()) {
            given.insert(it.key(), QVariant());
            continue;
        }
        const auto n = storable(*it);
        if (!n) {
            qCWarning(lcDefaults).noquote() << "Refused to store a value of type" << it->typeName() << "under" << key;
            return false;
        }
        given.insert(it.key(), *n);
    }
    bool modified;
    {
        std::lock_guard lock(mutex_);
        const QVariant before = values_.value(key);
        QVariantMap map = before.metaType().id() == QMetaType::QVariantMap ? before.toMap() : QVariantMap();
        QSet<QString> changed;
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            if (!it->isValid()) {
                if (map.remove(it.key()) > 0)
                    changed.insert(it.key());
                continue;
            }
            const auto old = map.constFind(it.key());
            if (old == map.cend() || !sameValue(*old, *it)) {
                map.insert(it.key(), *it);
                changed.insert(it.key());
            }
        }
        modified = !changed.isEmpty();
        if (modified) {
            const QVariant after(map);
            values_.insert(key, after);
            markChanged(key, before, after, changed);
        }
    }
    announce(key, modified);
    return true;
}

void UserDefaults::store(const QString& key, QVariant value) {
    bool modified;
    {
        std::lock_guard lock(mutex_);
        const QVariant before = values_.value(key);
        QSet<QString> members;
        if (splitKeys_.contains(key) && isMemberwise(before) && isMemberwise(value)) {
            members = changedMembers(before.toMap(), value.toMap());
            modified = !members.isEmpty();
        } else {
            modified = before.isValid() != value.isValid() || (value.isValid() && !sameValue(before, value));
        }
        if (modified) {
            if (value.isValid())
                values_.insert(key, value);
            else
                values_.remove(key);
            markChanged(key, before, value, members);
        }
    }
    announce(key, modified);
}

// A key whose members have records of their own before and after the change (and that the
// settings file no longer holds) needs only the records of the changed members written; any
// other change writes the whole key.
void UserDefaults::markChanged(const QString& key, const QVariant& before, const QVariant& after,
                               const QSet<QString>& members) {
    dirty_ = true;
    if (splitKeys_.contains(key) && !dirtyKeys_.contains(key) && !inlineKeys_.contains(key) && isMemberwise(before) &&
        isMemberwise(after)) {
        dirtyMembers_[key].unite(members);
        return;
    }
    dirtyKeys_.insert(key);
    dirtyMembers_.remove(key);
}

void UserDefaults::announce(const QString& key, bool modified) {
    if (modified)
        scheduleSave();
    emit changed(key);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(didChangeNotification), filePath_,
                                             QVariantMap{{QStringLiteral("key"), key}});
}

void UserDefaults::scheduleSave() {
    // Without an event loop on the owning thread only synchronize() and the destructor write.
    if (!QAbstractEventDispatcher::instance(thread()))
        return;
    if (QThread::currentThread() == thread()) {
        if (!saveTimer_->isActive())
            saveTimer_->start();
    } else {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!saveTimer_->isActive())
                    saveTimer_->start();
            },
            Qt::QueuedConnection);
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard writeLock(writeMutex_);
    struct Record {
        QString name;
        QByteArray text;
    };
    // What this write does for one separate key.
    struct Change {
        QList<Record> records;            // to be on disk
        bool whole = true;                // every record of the key: its other record files go
        QHash<QString, QString> gone;     // only some members changed: record files of removed members -> member
    };
    json root = json::object();
    QHash<QString, Change> changes;
    {
        // Built under the lock: a shared copy of the map would be detached outside it.
        std::lock_guard lock(mutex_);
        if (!dirty_)
            return true;
        if (!writable_)
            return false;
        for (auto it = values_.cbegin(); it != values_.cend(); ++it)
            if (!isSeparate(it.key()))
                root[it.key().toStdString()] = toJson(it.value());
        for (const QString& key : std::as_const(dirtyKeys_)) {
            if (!isSeparate(key))
                continue;
            QList<Record>& list = changes[key].records;
            const auto value = values_.constFind(key);
            if (value == values_.constEnd())
                continue;  // removed: its files go
            const QVariantMap map = value->toMap();
            if (splitKeys_.contains(key) && value->metaType().id() == QMetaType::QVariantMap && !map.isEmpty()) {
                for (auto m = map.cbegin(); m != map.cend(); ++m)
                    list.append({recordName(key, m.key()), recordText(key, m.key(), m.value())});
            } else {
                list.append({recordName(key, std::nullopt), recordText(key, std::nullopt, *value)});
            }
        }
        for (auto it = dirtyMembers_.cbegin(); it != dirtyMembers_.cend(); ++it) {
            const QString& key = it.key();
            if (dirtyKeys_.contains(key) || !isSeparate(key))
                continue;
            Change& change = changes[key];
            change.whole = false;
            const QVariantMap map = values_.value(key).toMap();
            for (const QString& member : it.value()) {
                const auto m = map.constFind(member);
                if (m == map.cend())
                    change.gone.insert(recordName(key, member), member);
                else
                    change.records.append({recordName(key, member), recordText(key, member, *m)});
            }
        }
        dirtyKeys_.clear();
        dirtyMembers_.clear();
        dirty_ = false;
    }

    // Owner-only, like everything the application keeps: the settings name every folder opened
    // and every folder's marks. A full disk is told with the other failures below, naming the
    // settings file, not by the writer's general notice.
    constexpr AtomicFile::Options settingsWrite{.mode = 0600, .userData = false};
    AppPaths::makePrivatePath(QFileInfo(filePath_).absolutePath());
    std::optional<AtomicFile::Result> failure;
    // The records first: the settings file lets go of a value only once its records are on disk.
    QSet<QString> failedKeys;
    QHash<QString, QSet<QString>> stillThere;  // members whose record file could not be removed
    if (!changes.isEmpty())
        AppPaths::makePrivatePath(recordsFolder());
    const QDir dir(recordsFolder());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        QSet<QString> names;
        bool failed = false;
        for (const Record& r : it->records) {
            names.insert(r.name);
            if (recordText_.value(r.name) == r.text && QFileInfo::exists(dir.filePath(r.name)))
                continue;
            const AtomicFile::Result result = AtomicFile::write(dir.filePath(r.name), r.text, settingsWrite);
            if (result.ok()) {
                recordText_.insert(r.name, r.text);
            } else {
                failed = true;
                if (!failure)
                    failure = result;
            }
        }
        if (failed) {
            failedKeys.insert(it.key());
            continue;
        }
        QSet<QString> kept = it->whole ? QSet<QString>() : recordFiles_.value(it.key());
        kept.unite(names);
        const QList<QString> old = it->whole ? recordFiles_.value(it.key()).values() : it->gone.keys();
        for (const QString& name : old) {
            if (names.contains(name))
                continue;
            if (QFile::remove(dir.filePath(name)) || !QFileInfo::exists(dir.filePath(name))) {
                recordText_.remove(name);
                kept.remove(name);
            } else {
                kept.insert(name);  // still there: tried again with the next change
                if (!it->whole)
                    stillThere[it.key()].insert(it->gone.value(name));
            }
        }
        if (kept.isEmpty())
            recordFiles_.remove(it.key());
        else
            recordFiles_.insert(it.key(), kept);
    }
    if (!stillThere.isEmpty()) {
        std::lock_guard lock(mutex_);
        for (auto it = stillThere.cbegin(); it != stillThere.cend(); ++it)
            if (!dirtyKeys_.contains(it.key()))
                dirtyMembers_[it.key()].unite(it.value());
    }
    if (!failedKeys.isEmpty()) {
        // Kept in the settings file until their records can be written.
        std::lock_guard lock(mutex_);
        json held = json::object();
        for (const QString& key : std::as_const(failedKeys)) {
            if (const auto value = values_.constFind(key); value != values_.constEnd())
                held[key.toStdString()] = toJson(*value);
            dirtyKeys_.insert(key);
            dirtyMembers_.remove(key);
        }
        root[kPendingRecords] = std::move(held);
        dirty_ = true;
    }

    const std::string text = root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const AtomicFile::Result result = AtomicFile::write(filePath_, QByteArray::fromStdString(text), settingsWrite);
    if (!result.ok() && !failure)
        failure = result;
    const bool ok = !failure.has_value();
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        if (result.ok()) {
            inlineKeys_.clear();
            for (auto it = root.begin(); it != root.end(); ++it)
                if (it.key() != kPendingRecords)
                    inlineKeys_.insert(fromStd(it.key()));
        }
        if (!ok) {
            dirty_ = true;
            // Once, until a write succeeds; a full disk too, in the same words as a read-only folder.
            tell = !toldUnwritable_;
            toldUnwritable_ = toldUnwritable_ || tell;
        } else {
            toldUnwritable_ = false;
        }
    }
    if (!result.ok())
        qCWarning(lcDefaults).noquote() << "Cannot write settings file" << filePath_ << ":" << result.errorString();
    else if (!ok)
        qCWarning(lcDefaults).noquote() << "Cannot write settings records in" << recordsFolder() << ":" << failure->errorString();
    if (tell)
        addTrouble({QStringLiteral("설정을 저장할 수 없습니다(%1): %2").arg(SystemError::text(failure->error), filePath_)});
    return ok;
}
