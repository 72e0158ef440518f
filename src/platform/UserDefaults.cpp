#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/NotificationCenter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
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
#include <cstdio>
#include <utility>
#include <limits>

Q_LOGGING_CATEGORY(lcDefaults, "korvanel.defaults")

namespace {

using json = nlohmann::json;

constexpr int kSaveDelayMs = 300;
const char* const kDataTag = "$data";

// Brings a value to the stored form; nullopt for a type that has no place in the file.
std::optional<QVariant> normalised(const QVariant& v) {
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
            auto n = normalised(e);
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
            auto n = normalised(it.value());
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
    const DataFile::Contents contents = DataFile::read(filePath_, DataFile::Kind::settings);
    if (contents.status == DataFile::Status::missing)
        return;
    if (!contents.ok()) {
        qCWarning(lcDefaults).noquote() << "Cannot read settings file" << filePath_ << ":" << contents.reason();
        switch (contents.status) {
        case DataFile::Status::tooLarge:
            setAside(QStringLiteral("설정 파일이 너무 커서(%1MB 초과)").arg(DataFile::maxBytes(DataFile::Kind::settings) >> 20));
            break;
        case DataFile::Status::notRegularFile:
            setAside(QStringLiteral("설정 파일 자리에 일반 파일이 아닌 것이 있어"));
            break;
        default:
            setAside(QStringLiteral("설정 파일을 읽을 수 없어(%1)").arg(qt_error_string(contents.error)));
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
            if (v.isValid())
                values_.insert(fromStd(it.key()), v);
        }
        return;
    }
    setAside(QStringLiteral("설정 파일의 형식이 잘못되어"));
}

// Moves the file that cannot be used out of the way, keeping all of it, so that the settings of
// this session can be saved; `why` opens the sentence that tells the person.
void UserDefaults::setAside(const QString& why) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath_ + QStringLiteral(".bad-") + stamp;
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = filePath_ + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    // A rename, not a copy: a pipe or a device cannot be copied, and nothing is lost.
    if (::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(aside).constData()) == 0) {
        qCWarning(lcDefaults).noquote() << "Settings file" << filePath_ << "kept as" << aside << "- starting with defaults";
        addTrouble({true, why + QStringLiteral(" 기본 설정으로 시작합니다. 원래 파일은 ") + aside +
                              QStringLiteral(" 에 보관했습니다.")});
        return;
    }
    writable_ = false;  // never replace a file whose settings are unknown
    qCWarning(lcDefaults).noquote() << "Settings file" << filePath_
                                    << "could not be moved aside; starting with defaults, changes will not be saved";
    addTrouble({true, why + QStringLiteral(" 기본 설정으로 시작합니다. 파일을 옮길 수도 없어 이번 실행에서 바꾼 설정은 "
                                           "저장되지 않습니다: ") +
                          filePath_});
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

QVariantMap UserDefaults::dictionaryRepresentation() const {
    // A copy of the structure, not a shared handle on values_.
    std::lock_guard lock(mutex_);
    QVariantMap copy;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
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
    auto n = normalised(value);
    if (!n) {
        qCWarning(lcDefaults).noquote() << "Refused to store a value of type" << value.typeName() << "under" << key;
        return false;
    }
    store(key, *n);
    return true;
}

void UserDefaults::removeObject(const QString& key) { store(key, QVariant()); }

void UserDefaults::store(const QString& key, QVariant value) {
    bool modified;
    {
        std::lock_guard lock(mutex_);
        if (!value.isValid()) {
            modified = values_.remove(key) > 0;
        } else {
            auto it = values_.find(key);
            modified = it == values_.end() || it->metaType() != value.metaType() || *it != value;
            if (modified)
                values_.insert(key, value);
        }
        if (modified)
            dirty_ = true;
    }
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
    json root = json::object();
    {
        // Built under the lock: a shared copy of the map would be detached outside it.
        std::lock_guard lock(mutex_);
        if (!dirty_)
            return true;
        if (!writable_)
            return false;
        for (auto it = values_.cbegin(); it != values_.cend(); ++it)
            root[it.key().toStdString()] = toJson(it.value());
        dirty_ = false;
    }
    const std::string text = root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    // Owner-only: the file holds the folder history and every folder's marks.
    const AtomicFile::Result result =
        AtomicFile::write(filePath_, QByteArray::fromStdString(text), {.mode = 0600});
    const bool ok = result.ok();
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        if (!ok) {
            dirty_ = true;
            // A full disk is told by the writer; anything else once, until a write succeeds.
            tell = !toldUnwritable_ && !result.noSpace();
            toldUnwritable_ = toldUnwritable_ || tell;
        } else {
            toldUnwritable_ = false;
        }
    }
    if (!ok)
        qCWarning(lcDefaults).noquote() << "Cannot write settings file" << filePath_ << ":" << result.errorString();
    if (tell)
        addTrouble({false, QStringLiteral("설정을 저장할 수 없습니다(%1): %2").arg(result.errorString(), filePath_)});
    return ok;
}
