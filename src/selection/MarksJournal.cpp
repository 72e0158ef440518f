#include "selection/MarksJournal.h"

#include "model/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "selection/StoredMarks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A journal this large is not one of ours.
constexpr qint64 kMaxBytes = 64 << 20;
// How long lines of photos no longer in their folder wait for it to show up elsewhere.
constexpr qint64 kKeepUnclaimedMs = 90LL * 24 * 3600 * 1000;

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

// Flushes appended lines to the disk one file at a time, off the thread that appended them.
class MarksJournal::DiskFlusher {
public:
    DiskFlusher() : thread_([this] { run(); }) {}
    ~DiskFlusher() {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Takes `fd` (a duplicate of the journal's) and closes it once flushed.
    void flush(int fd) {
        {
            std::lock_guard lock(lock_);
            fds_.append(fd);
        }
        wake_.notify_all();
    }
    void waitForIdle() {
        std::unique_lock lock(lock_);
        idle_.wait(lock, [this] { return fds_.isEmpty() && !busy_; });
    }

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !fds_.isEmpty(); });
            if (fds_.isEmpty() && stop_) return;
            const QList<int> fds = std::exchange(fds_, {});
            busy_ = true;
            lock.unlock();
            for (int fd : fds) {
                ::fdatasync(fd);
                ::close(fd);
            }
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    QList<int> fds_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

MarksJournal::MarksJournal(const QString& directory) : directory_(directory), flusher_(std::make_unique<DiskFlusher>()) {}

MarksJournal::~MarksJournal() {
    flusher_.reset();
    for (Folder& f : folders_)
        if (f.fd >= 0) ::close(f.fd);
}

MarksJournal& MarksJournal::shared() {
    // Never destroyed: a save may still retire lines while the process ends.
    static MarksJournal* journal = new MarksJournal(AppPaths::dataDir() + QStringLiteral("/marks-journal"));
    return *journal;
}

QString MarksJournal::fileFor(const QString& folder) const {
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha1).toHex();
    return directory_ + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".jsonl");
}

QByteArray MarksJournal::encode(const Change& c) {
    QJsonObject o;
    o.insert(QStringLiteral("file"), c.file);
    if (c.rating) o.insert(QStringLiteral("rating"), *c.rating);
    if (c.label) o.insert(QStringLiteral("label"), rawValue(*c.label));
    if (c.pick) o.insert(QStringLiteral("pick"), *c.pick);
    o.insert(QStringLiteral("at"), double(c.atMs));
    if (c.rating && c.ratingAt() != c.atMs) o.insert(QStringLiteral("rating-at"), double(c.ratingAt()));
    if (c.label && c.labelAt() != c.atMs) o.insert(QStringLiteral("label-at"), double(c.labelAt()));
    if (c.pick && c.pickAt() != c.atMs) o.insert(QStringLiteral("pick-at"), double(c.pickAt()));
    if (!c.identity.isEmpty()) o.insert(QStringLiteral("file-was"), c.identity);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QList<MarksJournal::Change> MarksJournal::parse(const QByteArray& bytes, const QString& folder) {
    QList<Change> out;
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(start, end - start));
        if (!doc.isObject()) continue;
        const QJsonObject o = doc.object();
        Change c;
        c.file = o.value(QStringLiteral("file")).toString();
        if (!c.file.startsWith(prefix) || c.file.indexOf(QLatin1Char('/'), prefix.size()) >= 0 || c.file.size() == prefix.size())
            continue;
        bool bad = false;
        if (const QJsonValue r = o.value(QStringLiteral("rating")); !r.isUndefined()) {
            const double v = r.toDouble(-1);
            if (r.isDouble() && v >= 0 && v <= 5 && v == int(v)) c.rating = int(v);
            else bad = true;
        }
        if (const QJsonValue l = o.value(QStringLiteral("label")); !l.isUndefined()) {
            c.label = fromRaw<ColorLabel>(l.toString());
            bad = bad || !c.label;
        }
        if (const QJsonValue p = o.value(QStringLiteral("pick")); !p.isUndefined()) {
            if (p.isBool()) c.pick = p.toBool();
            else bad = true;
        }
        // A time no clock gives (and no integer holds) is no line of ours either.
        const auto inRange = [](double v) { return std::fabs(v) < 9.2e18; };
        const double changedAt = o.value(QStringLiteral("at")).toDouble();
        if (bad || (!c.rating && !c.label && !c.pick) || !inRange(changedAt)) continue;
        c.atMs = qint64(changedAt);
        const auto at = [&o, &inRange](const char* key, bool has) -> std::optional<qint64> {
            const QJsonValue v = o.value(QLatin1String(key));
            return has && v.isDouble() && inRange(v.toDouble()) ? std::optional<qint64>(qint64(v.toDouble())) : std::nullopt;
        };
        c.markAt = {at("rating-at", c.rating.has_value()), at("label-at", c.label.has_value()), at("pick-at", c.pick.has_value())};
        c.identity = o.value(QStringLiteral("file-was")).toString();
        out << c;
    }
    return out;
}

QList<MarksJournal::Change> MarksJournal::fold(const QList<Change>& changes) {
    QList<Change> out;
    QHash<QString, qsizetype> at;
    for (const Change& c : changes) {
        const auto it = at.constFind(c.file);
        if (it == at.constEnd()) {
            at.insert(c.file, out.size());
            out << c;
            continue;
        }
        Change& into = out[*it];
        // Each mark keeps the time of the change that made it.
        if (into.rating) into.markAt.rating = into.ratingAt();
        if (into.label) into.markAt.label = into.labelAt();
        if (into.pick) into.markAt.pick = into.pickAt();
        if (c.rating) into.rating = c.rating, into.markAt.rating = c.ratingAt();
        if (c.label) into.label = c.label, into.markAt.label = c.labelAt();
        if (c.pick) into.pick = c.pick, into.markAt.pick = c.pickAt();
        into.atMs = std::max(into.atMs, c.atMs);
        if (!c.identity.isEmpty()) into.identity = c.identity;
    }
    return out;
}

MarksJournal::Folder& MarksJournal::load(const QString& folder) {
    const QString key = QDir::cleanPath(folder);
    if (const auto it = folders_.find(key); it != folders_.end()) return *it;
    Folder& f = folders_[key];
    f.path = fileFor(key);
    QFile file(f.path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return f;
    if (file.size() > kMaxBytes) {
        AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 기록 파일이 너무 커서 읽지 않음: ") + f.path);
        return f;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<Change> read = parse(bytes, key);
    // Photos that are gone have nothing to take; what is left is folded to one line a photo, and
    // a line a crash cut short goes with the rewrite. A line that names its photo's file stays a
    // while where the file is gone: the folder may show up under another name.
    QList<Change> kept = fold(read);
    const qint64 keptSince = QDateTime::currentMSecsSinceEpoch() - kKeepUnclaimedMs;
    kept.removeIf([&](const Change& c) {
        return !QFileInfo::exists(c.file) && (c.identity.isEmpty() || c.atMs < keptSince);
    });
    for (const Change& c : std::as_const(kept)) f.entries << Entry{++sequence_, nullptr, c};
    if (kept.size() != read.size() || !bytes.endsWith('\n')) rewrite(f);
    return f;
}

bool MarksJournal::openForAppend(Folder& f) {
    if (f.fd >= 0) return true;
    if (!AppPaths::makePrivatePath(directory_)) return false;
    f.fd = ::open(QFile::encodeName(f.path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return f.fd >= 0;
}

void MarksJournal::rewrite(Folder& f) {
    if (f.fd >= 0) {
        ::close(f.fd);
        f.fd = -1;
    }
    if (f.entries.isEmpty()) {
        QFile::remove(f.path);
        return;
    }
    QList<Change> changes;
    for (const Entry& e : std::as_const(f.entries)) changes << e.change;
    QByteArray bytes;
    for (const Change& c : fold(changes)) bytes += encode(c) + '\n';
    AtomicFile::Options options;
    options.mode = 0600;
    options.userData = false;
    if (!AppPaths::makePrivatePath(directory_) || !AtomicFile::write(f.path, bytes, options))
        AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 기록 파일을 다시 쓰지 못함: ") + f.path);
}

bool MarksJournal::append(const void* owner, const QList<Change>& changes) {
    if (changes.isEmpty()) return true;
    QHash<QString, QList<Change>> byFolder;
    for (const Change& c : changes) byFolder[StoredMarks::folderOf(c.file)] << c;
    std::lock_guard lock(lock_);
    bool ok = true;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        Folder& f = load(it.key());
        QByteArray bytes;
        for (const Change& c : it.value()) bytes += encode(c) + '\n';
        const bool written = openForAppend(f) && writeAll(f.fd, bytes);
        if (!written) {
            ok = false;
            AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 기록을 쓰지 못함(%1): %2")
                                                    .arg(QString::fromLocal8Bit(strerror(errno)), f.path));
        } else if (const int copy = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0); copy >= 0) {
            flusher_->flush(copy);
        }
        // Kept in memory either way: a rewrite of the file carries it.
        for (const Change& c : it.value()) f.entries << Entry{++sequence_, owner, c};
    }
    return ok;
}

quint64 MarksJournal::lastSequence() const {
    std::lock_guard lock(lock_);
    return sequence_;
}

QString MarksJournal::identityOf(const PhotoItem& photo) {
    const qint64 size = photo.jpgFileSize > 0 ? photo.jpgFileSize : photo.rawFileSize;
    if (size <= 0 || photo.fileModDate == PhotoItem::distantPast()) return {};
    return QStringLiteral("%1:%2").arg(size).arg(photo.fileModDate.toMSecsSinceEpoch());
}

QString MarksJournal::identityOfFile(const QString& path) {
    const std::optional<FileIdentity> file = FileIdentity::of(path);
    if (!file || file->size <= 0) return {};
    return QStringLiteral("%1:%2").arg(file->size).arg(file->modifiedNs / 1000000);
}

MarksJournal::Likeness MarksJournal::compare(const QString& was, const QString& now, std::optional<qint64> markedAtMs) {
    if (was.isEmpty() || now.isEmpty()) return Likeness::unknown;
    if (was == now) return Likeness::same;
    if (!markedAtMs || was.section(QLatin1Char(':'), 0, 0) != now.section(QLatin1Char(':'), 0, 0)) return Likeness::other;
    // Another card's photos were taken before the mark; one rewritten in place changed after it.
    bool ok = false;
    const qint64 modified = now.section(QLatin1Char(':'), 1).toLongLong(&ok);
    return ok && modified >= *markedAtMs ? Likeness::unknown : Likeness::other;
}

QList<MarksJournal::Change> MarksJournal::adopt(const void* owner, const QString& folder, const QHash<QString, QString>& files) {
    std::lock_guard lock(lock_);
    Folder& f = load(folder);
    QList<Entry*> mine;
    int same = 0, other = 0;
    for (Entry& e : f.entries) {
        const auto file = files.constFind(e.change.file);
        if (e.owner || file == files.constEnd()) continue;
        mine << &e;
        const Likeness likeness = compare(e.change.identity, *file, e.change.atMs);
        same += likeness == Likeness::same;
        other += likeness == Likeness::other;
    }
    // Another card of the same name mounted where the folder was: its lines wait for their photos.
    if (same == 0 && other > 0) return {};
    QList<Change> out;
    for (Entry* e : std::as_const(mine)) {
        e->owner = owner;
        out << e->change;
    }
    return out;
}

int MarksJournal::claim(const QString& folder, const QHash<QString, QString>& files) {
    std::lock_guard lock(lock_);
    const QString to = QDir::cleanPath(folder);
    // Every folder with lines on disk: the first whole line of a file names its folder.
    QSet<QString> known;
    for (const Folder& f : std::as_const(folders_)) known.insert(f.path);
    const QFileInfoList journals = QDir(directory_).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files);
    for (const QFileInfo& info : journals) {
        if (known.contains(info.filePath()) || info.size() > kMaxBytes) continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        for (qsizetype start = 0, end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
            const QString path = QJsonDocument::fromJson(bytes.mid(start, end - start)).object().value(QStringLiteral("file")).toString();
            if (path.isEmpty()) continue;
            const QString from = StoredMarks::folderOf(QDir::cleanPath(path));
            if (fileFor(from) == info.filePath()) load(from);
            break;
        }
    }
    Folder& into = load(to);  // before the walk below, which must not add folders
    int moved = 0;
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
        if (it.key() == to) continue;
        QList<qsizetype> here;
        int same = 0, other = 0;
        for (qsizetype i = 0; i < it->entries.size(); ++i) {
            const Entry& e = it->entries[i];
            if (e.owner || e.change.identity.isEmpty()) continue;
            const auto file = files.constFind(QFileInfo(e.change.file).fileName());
            if (file == files.constEnd()) continue;
            const Likeness likeness = compare(e.change.identity, *file, e.change.atMs);
            if (likeness == Likeness::same) here << i, ++same;
            else other += likeness == Likeness::other;
        }
        if (same == 0 || other > 0) continue;
        // A folder that still holds these files keeps their lines (`folder` is a copy of it).
        const bool stayed = std::any_of(here.cbegin(), here.cend(), [&](qsizetype i) {
            const Change& c = it->entries[i].change;
            return identityOfFile(c.file) == c.identity;
        });
        if (stayed) continue;
        QList<Entry> moving;
        for (auto i = here.crbegin(); i != here.crend(); ++i) moving.prepend(it->entries.takeAt(*i));
        rewrite(*it);
        for (Entry& e : moving) {
            e.change.file = to + QLatin1Char('/') + QFileInfo(e.change.file).fileName();
            into.entries << e;
        }
        rewrite(into);
        moved += int(moving.size());
        AppLogger::log(LogCategory::rating, QStringLiteral("Journal marks of %1 photos followed them from %2 to %3")
                                                .arg(moving.size())
                                                .arg(it.key(), to));
    }
    return moved;
}

void MarksJournal::retire(const void* owner, const QSet<QString>& folders, quint64 sequence, const QSet<QString>& keptFiles,
                          const QSet<QString>& keptFolders) {
    std::lock_guard lock(lock_);
    for (const QString& folder : folders) {
        const QString key = QDir::cleanPath(folder);
        if (keptFolders.contains(folder) || keptFolders.contains(key)) continue;
        const auto it = folders_.find(key);
        if (it == folders_.end()) continue;
        const qsizetype removed = it->entries.removeIf([&](const Entry& e) {
            return e.owner == owner && e.sequence <= sequence && !keptFiles.contains(e.change.file);
        });
        if (removed > 0) rewrite(*it);
    }
}

void MarksJournal::release(const void* owner) {
    std::lock_guard lock(lock_);
    for (Folder& f : folders_)
        for (Entry& e : f.entries)
            if (e.owner == owner) e.owner = nullptr;
}

void MarksJournal::waitForDisk() {
    flusher_->waitForIdle();
}
