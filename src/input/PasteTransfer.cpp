#include "input/PasteTransfer.h"

#include "model/AppLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace PasteTransfer {

namespace {

QString nameOf(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

class Job {
public:
    Job(bool isCut, const Callbacks& cb, Outcome& out) : isCut_(isCut), cb_(cb), out_(out) {}

    bool cancelled() const { return cb_.isCancelled && cb_.isCancelled(); }

    // One file to `target` (free path); true on success.
    bool transferFile(const QString& source, const QString& target) {
        const bool ok = isCut_ ? QFile::rename(source, target) || copyThenRemove(source, target)
                               : QFile::copy(source, target);
        if (ok) out_.transferred.append({source, target});
        else out_.failed << nameOf(source);
        return ok;
    }

    // A folder into `target`, file by file; existing files are replaced or kept. Returns the count.
    int mergeFolder(const QString& source, const QString& target, bool replace) {
        int moved = 0;
        QDir().mkpath(target);
        QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext() && !cancelled()) {
            const QString file = it.next();
            const QString dest = target + file.mid(source.size());
            QDir().mkpath(QFileInfo(dest).absolutePath());
            if (exists(dest)) {
                if (!replace || !setAside(dest)) {
                    ++out_.skipped;
                    continue;
                }
            }
            if (transferFile(file, dest)) ++moved;
        }
        if (isCut_ && !cancelled()) removeEmptyDirs(source);
        return moved;
    }

    // Moves an item that stands in the way to the Trash so a cancel or undo can bring it back.
    bool setAside(const QString& path) {
        QString trashed;
        if (!QFile::moveToTrash(path, &trashed)) return false;
        out_.setAside.append({path, trashed});
        return true;
    }

private:
    bool copyThenRemove(const QString& source, const QString& target) {
        if (!QFile::copy(source, target)) return false;
        if (QFile::remove(source)) return true;
        QFile::remove(target);
        return false;
    }
    static void removeEmptyDirs(const QString& root) {
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList dirs;
        while (it.hasNext()) dirs << it.next();
        std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : dirs) QDir().rmdir(d);
        QDir().rmdir(root);
    }

    bool isCut_;
    const Callbacks& cb_;
    Outcome& out_;
};

} // namespace

QStringList detectConflicts(const QStringList& sources, const QString& destFolder) {
    QStringList names;
    for (const QString& s : sources) {
        const QString dest = QDir(destFolder).filePath(nameOf(s));
        if (exists(dest) && QFileInfo(dest).canonicalFilePath() != QFileInfo(s).canonicalFilePath()) names << nameOf(s);
    }
    return names;
}

QString uniqueDestination(const QString& fileName, const QString& folder) {
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QDir(folder).filePath(base + QLatin1Char('_') + QString::number(n) +
                                                        (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
        if (!exists(candidate)) return candidate;
    }
}

Outcome run(const QStringList& sources, const QString& destFolder, bool isCut, Strategy strategy,
            const Callbacks& callbacks) {
    Outcome out;
    if (strategy == Strategy::cancel) {
        out.cancelled = true;
        return out;
    }
    Job job(isCut, callbacks, out);
    // Names written by this paste: a second source of the same name never replaces the first.
    QSet<QString> written;
    for (int i = 0; i < sources.size(); ++i) {
        if (job.cancelled()) break;
        const QString& source = sources[i];
        const QString name = nameOf(source);
        if (callbacks.progress) callbacks.progress(i, name);
        QString target = QDir(destFolder).filePath(name);
        const QFileInfo src(source);
        if (!src.exists()) {
            out.failed << name;
            continue;
        }
        if (exists(target) && QFileInfo(target).canonicalFilePath() == src.canonicalFilePath()) continue; // in place
        const bool sourceIsDir = src.isDir();
        if (exists(target) && !written.contains(target)) {
            const bool targetIsDir = QFileInfo(target).isDir();
            if (sourceIsDir && targetIsDir &&
                (strategy == Strategy::mergeOrOverwrite || strategy == Strategy::skip)) {
                if (job.mergeFolder(source, target, strategy == Strategy::mergeOrOverwrite) > 0) ++out.success;
                written.insert(target);
                continue;
            }
            if (strategy == Strategy::skip) {
                ++out.skipped;
                continue;
            }
            // Overwrite: the old item goes aside; if it cannot, the source gets a free name.
            if (strategy == Strategy::mergeOrOverwrite) job.setAside(target);
        }
        if (exists(target)) target = uniqueDestination(name, destFolder);
        written.insert(target);
        if (sourceIsDir) {
            if (job.mergeFolder(source, target, true) > 0) ++out.success;
        } else if (job.transferFile(source, target)) {
            ++out.success;
        }
    }
    out.cancelled = job.cancelled();
    if (out.cancelled) restore(out, isCut);
    return out;
}

void restore(const Outcome& outcome, bool isCut) {
    for (auto it = outcome.transferred.crbegin(); it != outcome.transferred.crend(); ++it) {
        bool ok = false;
        if (!isCut) {
            ok = QFile::remove(it->dest);
        } else if (!exists(it->source)) {
            QDir().mkpath(QFileInfo(it->source).absolutePath());
            ok = QFile::rename(it->dest, it->source);
        } else {
            // The old place is taken: the moved file may be the only copy, so it is trashed, not deleted.
            ok = QFile::moveToTrash(it->dest);
        }
        if (!ok) AppLogger::log(LogCategory::error, QStringLiteral("Paste restore failed: ") + it->dest);
    }
    for (auto it = outcome.setAside.crbegin(); it != outcome.setAside.crend(); ++it) {
        if (exists(it->first) || !QFile::rename(it->second, it->first))
            AppLogger::log(LogCategory::error, QStringLiteral("Paste restore kept in the Trash: ") + it->second);
    }
}

QString summaryToast(bool isCut, const Outcome& o) {
    const QString verb = isCut ? QStringLiteral("이동") : QStringLiteral("복사");
    const QString icon = isCut ? QStringLiteral("✂️") : QStringLiteral("📋");
    if (o.cancelled) return QStringLiteral("❌ ") + verb + QStringLiteral(" 취소됨 — 원래 상태로 복원");
    if (!o.failed.isEmpty())
        return icon + QLatin1Char(' ') + verb + QStringLiteral(" 완료 — 성공 ") + QString::number(o.success) +
               QStringLiteral(", 실패 ") + QString::number(o.failed.size());
    return icon + QLatin1Char(' ') + verb + QStringLiteral(" 완료 — ") + QString::number(o.success) +
           QStringLiteral("개 파일");
}

} // namespace PasteTransfer
