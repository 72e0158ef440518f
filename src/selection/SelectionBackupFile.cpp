#include "selection/SelectionBackupFile.h"

#include "model/AppLogger.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace SelectionBackupFile {

QString filePath(const QString& folderPath) {
    return QDir(folderPath).filePath(QLatin1String(fileName));
}

std::optional<QString> nameInFolder(const QString& folderPath, const QString& path) {
    const QString prefix = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.indexOf(QLatin1Char('/'), prefix.size()) >= 0) return std::nullopt;
    return path.mid(prefix.size());
}

NewerMark::Times ChangeTimes::of(const QString& base) const {
    NewerMark::Times t;
    if (const auto r = ratings.constFind(base); r != ratings.constEnd()) t.rating = *r;
    if (const auto l = colorLabels.constFind(base); l != colorLabels.constEnd()) t.label = *l;
    if (const auto p = spPicks.constFind(base); p != spPicks.constEnd()) t.pick = *p;
    return t;
}

void ChangeTimes::set(const QString& base, const NewerMark::Times& t) {
    const auto put = [&base](QMap<QString, qint64>& map, const std::optional<qint64>& time) {
        if (time) map.insert(base, *time);
        else map.remove(base);
    };
    put(ratings, t.rating);
    put(colorLabels, t.label);
    put(spPicks, t.pick);
}

QByteArray encode(const QString& folderPath, const Marks& marks, const QDateTime& savedAt, const SidecarsSeen& sidecars,
                  const ChangeTimes& changedAt) {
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
    const auto times = [&doc](const char* name, const QMap<QString, qint64>& map) {
        if (map.isEmpty()) return;
        nlohmann::json member = nlohmann::json::object();
        for (auto it = map.cbegin(); it != map.cend(); ++it) member[it.key().toStdString()] = it.value();
        doc[name] = std::move(member);
    };
    times("colorLabelsChangedAt", changedAt.colorLabels);
    times("ratingsChangedAt", changedAt.ratings);
    times("spPicksChangedAt", changedAt.spPicks);
    doc["folder"] = QDir::cleanPath(folderPath).toStdString();
    doc["ratings"] = std::move(ratings);
    if (!sidecars.labels.isEmpty()) {
        nlohmann::json seen = nlohmann::json::object();
        for (auto it = sidecars.labels.cbegin(); it != sidecars.labels.cend(); ++it)
            seen[it.key().toStdString()] = it.value().toStdString();
        doc["sidecarLabels"] = std::move(seen);
    }
    if (!sidecars.ratings.isEmpty()) {
        nlohmann::json seen = nlohmann::json::object();
        for (auto it = sidecars.ratings.cbegin(); it != sidecars.ratings.cend(); ++it) seen[it.key().toStdString()] = it.value();
        doc["sidecarRatings"] = std::move(seen);
    }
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

using json = nlohmann::json;

// Streams the document and keeps every entry it understands; anything else is counted as damage.
class Reader final : public nlohmann::json_sax<json> {
public:
    Document doc;
    bool isObject = false;
    QStringList skipped;

    bool null() override { return scalar(Value{}); }
    bool boolean(bool v) override { return scalar(Value{Kind::boolean, 0, v, {}}); }
    bool number_integer(number_integer_t v) override { return scalar(Value{Kind::number, double(v), false, {}}); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Value{Kind::number, double(v), false, {}}); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Value{Kind::number, v, false, {}}); }
    bool string(string_t& v) override { return scalar(Value{Kind::text, 0, false, QString::fromStdString(v)}); }
    bool binary(binary_t&) override { return scalar(Value{}); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject = true;
        else if (depth_ == 1 && isMap(topKey_)) {}
        else if (depth_ == 1) skip(false);
        else if (depth_ == 2) skip(true);
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // not an object: nothing to read
        if (depth_ <= 2) skip(depth_ == 2);
        ++depth_;
        return true;
    }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t& k) override {
        if (skipFrom_ >= 0) return true;
        if (depth_ == 1) topKey_ = k;
        else if (depth_ == 2) entryKey_ = QString::fromStdString(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        doc.complete = false;
        return false;
    }

private:
    enum class Kind { other, boolean, number, text };
    struct Value {
        Kind kind = Kind::other;
        double number = 0;
        bool flag = false;
        QString text;
    };

    static bool isMap(const std::string& k) {
        return k == "ratings" || k == "spPicks" || k == "colorLabels" || k == "sidecarRatings" || k == "sidecarLabels" ||
               isTimes(k);
    }
    static bool isTimes(const std::string& k) {
        return k == "ratingsChangedAt" || k == "spPicksChangedAt" || k == "colorLabelsChangedAt";
    }

    bool scalar(const Value& v) {
        if (depth_ == 0) return false;
        if (skipFrom_ >= 0) return true;  // inside a value already left out
        if (depth_ == 1) {
            if (topKey_ == "folder" && v.kind == Kind::text) {
                doc.folder = v.text;
            } else if (topKey_ == "savedAt" && v.kind == Kind::text) {
                const QDateTime t = QDateTime::fromString(v.text, Qt::ISODate);
                if (t.isValid()) doc.savedAt = t.toUTC();
            } else if (isMap(topKey_)) {
                skipMember();
            }
            return true;
        }
        if (depth_ != 2) return true;
        if (topKey_ == "ratings") {
            if (v.kind == Kind::number && std::isfinite(v.number) && v.number == std::floor(v.number))
                doc.marks.ratings.insert(entryKey_, static_cast<int>(std::clamp(v.number, 0.0, 5.0)));
            else
                badEntry();
        } else if (topKey_ == "spPicks") {
            if (v.kind == Kind::boolean) doc.marks.spPicks.insert(entryKey_, v.flag);
            else badEntry();
        } else if (topKey_ == "colorLabels") {
            if (v.kind == Kind::text) doc.marks.colorLabels.insert(entryKey_, v.text);
            else badEntry();
        } else if (topKey_ == "sidecarRatings") {
            if (v.kind == Kind::number && v.number >= 1 && v.number <= 5 && v.number == std::floor(v.number))
                doc.sidecars.ratings.insert(entryKey_, static_cast<int>(v.number));
            else
                badEntry();
        } else if (topKey_ == "sidecarLabels") {
            if (v.kind == Kind::text) doc.sidecars.labels.insert(entryKey_, v.text);
            else badEntry();
        } else if (isTimes(topKey_)) {
            // Milliseconds since 1970: a whole number within the years a photo can be marked in.
            if (v.kind == Kind::number && v.number == std::floor(v.number) && v.number >= 0 && v.number < 1e15) {
                QMap<QString, qint64>& times = topKey_ == "ratingsChangedAt" ? doc.changedAt.ratings
                                               : topKey_ == "spPicksChangedAt" ? doc.changedAt.spPicks
                                                                               : doc.changedAt.colorLabels;
                times.insert(entryKey_, qint64(v.number));
            } else {
                badEntry();
            }
        }
        return true;
    }
    void badEntry() {
        doc.complete = false;
        skipped << QString::fromStdString(topKey_) + QLatin1Char('/') + entryKey_;
    }
    void skipMember() {
        if (!isMap(topKey_)) return;  // members of other names are not read anyway
        doc.complete = false;
        skipped << QString::fromStdString(topKey_);
    }
    // A container that is left out whole: an entry's value (`entry`) or a top-level member.
    void skip(bool entry) {
        if (skipFrom_ >= 0) return;
        if (entry) badEntry();
        else skipMember();
        skipFrom_ = depth_;
    }
    bool leave() {
        --depth_;
        if (depth_ == skipFrom_) skipFrom_ = -1;
        return true;
    }

    int skipFrom_ = -1;  // depth of the container being left out
    int depth_ = 0;
    std::string topKey_;
    QString entryKey_;
};

} // namespace

std::optional<Document> parse(const QByteArray& bytes) {
    Reader reader;
    json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader, nlohmann::detail::input_format_t::json, false);
    if (!reader.isObject) return std::nullopt;
    if (!reader.skipped.isEmpty())
        AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 파일의 잘못된 항목 %1개를 건너뜀: %2")
                                                .arg(reader.skipped.size())
                                                .arg(reader.skipped.mid(0, 10).join(QStringLiteral(", "))));
    return reader.doc;
}

std::optional<Document> readDocument(const QString& folderPath) {
    const DataFile::Contents file = DataFile::read(filePath(folderPath), DataFile::Kind::selectionFile);
    if (!file) return std::nullopt;
    return parse(file.bytes);
}

std::optional<Marks> read(const QString& folderPath) {
    const auto doc = readDocument(folderPath);
    if (!doc) return std::nullopt;
    return doc->marks;
}

QString setAsideIfDamaged(const QString& folderPath, bool* kept) {
    if (kept) *kept = true;
    const QString path = filePath(folderPath);
    const DataFile::Contents file = DataFile::read(path, DataFile::Kind::selectionFile);
    if (file.status == DataFile::Status::missing) return {};
    if (file.ok()) {
        const auto doc = parse(file.bytes);
        if (doc && doc->complete) return {};
    }
    // What can be read is copied, so the file stays in place until the new one replaces it; what
    // cannot (a pipe would block, a device never ends) is moved aside as it is.
    QString aside;
    if (file.ok()) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        aside = path + QStringLiteral(".bad-") + stamp;
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
        // From the bytes in hand, through a temporary of ours (a copy would leave a bare
        // "qt_temp" among the photos if cut short).
        if (!AtomicFile::write(aside, file.bytes)) aside.clear();
    } else {
        aside = DataFile::setAside(path);
    }
    if (aside.isEmpty()) {
        if (kept) *kept = false;
        AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 파일을 보관할 수 없어 그대로 둠: ") + path);
        return {};
    }
    AppLogger::log(LogCategory::rating, (file.ok() ? QStringLiteral("손상된 셀렉 파일을 보관함: ")
                                                   : QStringLiteral("읽을 수 없는 셀렉 파일(%1)을 보관함: ").arg(file.reason())) +
                                            aside);
    return aside;
}

bool write(const QString& folderPath, const Marks& marks, const QDateTime& savedAt, const SidecarsSeen& sidecars,
           const ChangeTimes& changedAt, AtomicFile::Result* outcome) {
    AtomicFile::Options options;
    options.userData = !outcome;
    const AtomicFile::Result result =
        AtomicFile::write(filePath(folderPath), encode(folderPath, marks, savedAt, sidecars, changedAt), options);
    if (outcome) *outcome = result;
    return result.ok();
}

} // namespace SelectionBackupFile
