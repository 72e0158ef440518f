#include "input/PasteTransfer.h"

#include "fileops/PhotoMove.h"
#include "fileops/PhotoTransfer.h"
#include "input/FileClipboard.h"
#include "model/FileMatchingService.h"
#include "model/AppLogger.h"
#include "model/RunOutcomeText.h"
#include "platform/NotificationCenter.h"
#include "platform/Trash.h"
#include "platform/WorkQueue.h"
#include "selection/MarksCarry.h"
#include "selection/SelectionBackupFile.h"
#include "store/FileMoveNotice.h"
#include "store/LastingMessage.h"
#include "store/PhotoStore.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace PasteTransfer {

using namespace FileConflictResolver::Files;

namespace {

constexpr int speedHistoryLimit = 40;
constexpr double speedSampleInterval = 0.3;
constexpr double mergeReportInterval = 0.1;
constexpr int samplerIntervalMs = 500;

double ratio(qint64 done, qint64 total) { return total >= 1 ? double(done) / double(total) : 0.0; }

bool removeItem(const QString& path) {
    return isRealDir(path) ? QDir(path).removeRecursively() : QFile::remove(path);
}

void log(const QString& text) { AppLogger::log(LogCategory::file, text); }

// Gives an item that was set aside its place back; it stays in the Trash when that fails.
void putBack(const QString& trashed, const QString& original) {
    if (trashed.isEmpty()) return;
    QString error;
    if (!Trash::restore(trashed, original, &error))
        log(QStringLiteral("Transfer: replaced item kept in the Trash: ") + trashed + QStringLiteral(" (") + error + QLatin1Char(')'));
}

class Job {
public:
    Job(const Request& rq, const QList<qint64>& sizes, const Callbacks& cb, Outcome& out)
        : rq_(rq), opt_(rq.options), sizes_(sizes), cb_(cb), out_(out) {
        for (qint64 s : sizes_) total_ += s;
        lastSampleTime_ = now();
    }

    bool cancelled() const { return cb_.isCancelled && cb_.isCancelled(); }

    // Photos go as units (their files, sidecar and marks); folders and other files one by one.
    void runLoop() {
        QHash<QString, qint64> sizeOf;
        for (qsizetype i = 0; i < rq_.sources.size(); ++i)
            sizeOf[QDir::cleanPath(QFileInfo(rq_.sources[i]).absoluteFilePath())] += sizes_.value(i);
        const QList<PhotoTransfer::Unit> units = rq_.units ? *rq_.units : PhotoTransfer::unitsFor(rq_.sources, rq_.lookup);
        int done = 0;
        for (const PhotoTransfer::Unit& unit : units) {
            if (cancelled()) break;
            done += unit.given;
            qint64 size = 0;
            for (const QString& f : unit.files) size += sizeOf.value(f);
            const QString& first = unit.files.first();
            const bool photo = FileMatchingService::kindOfFile(first) != FileMatchingService::FileKind::other &&
                               !isRealDir(first) && exists(first);
            if (photo) transferPhoto(unit, size, done);
            else transferOne(first, size, done);
        }
    }

    // What was placed as photos, for their marks.
    const QList<PhotoTransfer::Placed>& placedPhotos() const { return placed_; }

private:
    double now() const { return cb_.now(); }
    void post(const Report& r) const {
        if (cb_.report) cb_.report(r);
    }
    void plainReport(int done) const {
        post({.done = done, .bytesDone = bytesDone_, .progress = ratio(bytesDone_, total_)});
    }
    void fail(const QString& name, const QString& reason) {
        out_.failed << name;
        out_.problems << name + QStringLiteral(" — ") + reason;
        log(QStringLiteral("Transfer failed: ") + name + QStringLiteral(" → ") + rq_.destFolder + QStringLiteral(": ") + reason);
    }
    QString notDone() const {
        return rq_.isCut ? QStringLiteral("옮기지 못했습니다") : QStringLiteral("복사하지 못했습니다");
    }

    FileConflictResolver::CancelQuery cancelQuery() const {
        return [this] { return cancelled(); };
    }

    // Per-file progress of one folder merge, throttled; the detailed form also samples the speed.
    FileConflictResolver::ProgressCallback mergeProgress(const QString& source, const QString& target, bool detailed) const {
        struct State {
            qint64 merged = 0;
            double lastReport = 0;
            double sampleTime = 0;
            qint64 sampleBytes = 0;
        };
        auto st = std::make_shared<State>();
        st->lastReport = st->sampleTime = now();
        const qint64 before = bytesDone_;
        const QString folderName = lastComponent(target);
        const QString prefix = standardized(source) + QLatin1Char('/');
        return [this, st, before, folderName, prefix, detailed](const QString& item, qint64 bytes) {
            st->merged += bytes;
            const double t = now();
            if (t - st->lastReport < mergeReportInterval) return;
            st->lastReport = t;
            const qint64 overall = before + st->merged;
            const QString relative = item.startsWith(prefix) ? item.mid(prefix.size()) : lastComponent(item);
            Report r{.currentFile = QStringLiteral("🔀 ") + folderName + QLatin1Char('/') + relative,
                     .bytesDone = overall,
                     .progress = ratio(overall, total_)};
            if (detailed) {
                const double elapsed = t - st->sampleTime;
                if (elapsed >= speedSampleInterval) {
                    const double speed = double(st->merged - st->sampleBytes) / elapsed;
                    st->sampleTime = t;
                    st->sampleBytes = st->merged;
                    r.speed = speed;
                }
            }
            post(r);
        };
    }

    // Takes over what a merge did; true when it transferred anything.
    bool absorb(const MergeResult& m, const QString& name) {
        for (const FileTransferPair& p : m.transferred) out_.transferred.append({p.source, p.dest});
        for (const FileTransferPair& p : m.setAside) out_.setAside.append({p.source, p.dest});
        out_.createdFolders += m.createdFolders;
        for (const QString& f : m.failed) fail(name + QLatin1Char('/') + f, notDone());
        out_.skipped += m.skipped;
        if (m.success < 1) return false;
        ++out_.success;
        return true;
    }

    void afterItem(int done) {
        const double t = now();
        const double elapsed = t - lastSampleTime_;
        if (elapsed >= speedSampleInterval || done >= rq_.sources.size()) {
            const double speed = elapsed > 0 ? double(bytesDone_ - lastSampleBytes_) / elapsed : 0.0;
            post({.done = done,
                  .bytesDone = bytesDone_,
                  .progress = ratio(bytesDone_, total_),
                  .speed = speed});
            lastSampleTime_ = t;
            lastSampleBytes_ = bytesDone_;
        } else if (opt_.reportEveryItem) {
            plainReport(done);
        }
    }

    void skipped(const QString& name, int done) {
        ++out_.skipped;
        post({.currentFile = QStringLiteral("⏭️ 건너뜀: ") + name,
              .done = done,
              .bytesDone = bytesDone_,
              .progress = ratio(bytesDone_, total_)});
    }

    void transferPhoto(const PhotoTransfer::Unit& unit, qint64 size, int done) {
        const QString name = lastComponent(unit.files.first());
        post({.currentFile = name});
        // Already in the folder, copied or moved: it stays as it is.
        const QString here = standardized(rq_.destFolder);
        const QStringList items = unit.all();
        if (std::all_of(items.cbegin(), items.cend(), [&here](const QString& f) {
                return standardized(QFileInfo(f).absolutePath()) == here;
            })) {
            ++out_.inPlace;
            bytesDone_ += size;
            if (opt_.reportInPlace) plainReport(done);
            return;
        }
        PhotoTransfer::Naming naming = PhotoTransfer::Naming::replace;
        if (rq_.strategy == FileConflictStrategy::skip) naming = PhotoTransfer::Naming::skip;
        else if (rq_.strategy == FileConflictStrategy::rename) naming = PhotoTransfer::Naming::underscored;
        const PhotoTransfer::Placed p = PhotoTransfer::place(
            unit, rq_.destFolder, rq_.isCut ? PhotoTransfer::Mode::move : PhotoTransfer::Mode::copy, naming, written_);
        bytesDone_ += size;
        switch (p.result) {
        case PhotoTransfer::Placed::Result::inPlace:
            ++out_.inPlace;
            if (opt_.reportInPlace) plainReport(done);
            return;
        case PhotoTransfer::Placed::Result::skipped:
            skipped(name, done);
            return;
        case PhotoTransfer::Placed::Result::failed:
            fail(name, p.error.isEmpty() ? notDone() : p.error);
            break;
        case PhotoTransfer::Placed::Result::placed:
            ++out_.success;
            for (const FileMove& f : p.files) {
                out_.transferred.append({f.sourceURL, f.destURL});
                written_.insert(standardized(f.destURL));
            }
            for (const FileMove& f : p.setAside) out_.setAside.append({f.sourceURL, f.destURL});
            placed_ << p;
            break;
        }
        afterItem(done);
    }

    void transferOne(const QString& source, qint64 size, int done) {
        const QString name = lastComponent(source);
        post({.currentFile = name});
        const QString dest = QDir(rq_.destFolder).filePath(name);

        // Already in the folder, copied or moved: it stays as it is.
        const bool ontoItself = !name.isEmpty() && standardized(source) == standardized(dest);
        if (ontoItself) {
            ++out_.inPlace;
            bytesDone_ += size;
            if (opt_.reportInPlace) plainReport(done);
            return;
        }
        if (name.isEmpty() || !exists(source)) {
            fail(name.isEmpty() ? source : name, QStringLiteral("원본 파일이 없습니다"));
            bytesDone_ += size;
            afterItem(done);
            return;
        }

        const bool sourceIsDir = isRealDir(source);
        const FileConflictStrategy strategy = rq_.strategy;
        QString trashed;
        // A name this job wrote itself is never merged, skipped or replaced: the later source of
        // the same name gets a free name instead.
        if (exists(dest) && !ontoItself && !written_.contains(standardized(dest))) {
            if (sourceIsDir && isRealDir(dest) &&
                (strategy == FileConflictStrategy::mergeOrOverwrite || strategy == FileConflictStrategy::skip)) {
                const SubFileConflictMode mode = strategy == FileConflictStrategy::skip ? SubFileConflictMode::skip
                                                                                        : SubFileConflictMode::overwrite;
                const MergeResult m = FileConflictResolver::mergeFolders(
                    source, dest, rq_.isCut, mode, mergeProgress(source, dest, opt_.detailedMergeProgress), cancelQuery());
                absorb(m, name);
                if (rq_.isCut) out_.mergedAway << source;
                written_.insert(standardized(dest));
                bytesDone_ += size;
                if (opt_.reportEveryItem) plainReport(done);
                return;
            }
            if (strategy == FileConflictStrategy::skip) {
                bytesDone_ += size;
                skipped(name, done);
                return;
            }
            // Replacing: the old item goes to the Trash; when it cannot, the source gets a free name.
            if (strategy == FileConflictStrategy::mergeOrOverwrite) trashed = setAside(dest);
        }

        QString target = dest;
        bool ok = false;
        if (exists(target)) target = FileConflictResolver::uniqueDestination(source, rq_.destFolder);
        if (exists(target)) {
            fail(name, QStringLiteral("비어 있는 이름을 찾지 못했습니다"));
        } else if (sourceIsDir) {
            written_.insert(standardized(target));
            if (standardized(target).startsWith(standardized(source) + QLatin1Char('/'))) {
                fail(name, QStringLiteral("폴더를 그 안의 폴더로 옮길 수 없습니다"));
            } else {
                const MergeResult m = FileConflictResolver::mergeFolders(
                    source, target, rq_.isCut, SubFileConflictMode::overwrite, mergeProgress(source, target, false),
                    cancelQuery());
                ok = absorb(m, name);
                if (!ok && !trashed.isEmpty()) removeEmptyTree(target);
            }
        } else {
            written_.insert(standardized(target));
            // A plain file says why it could not go (a full disk, no permission...).
            QString reason;
            if (QFileInfo(source).isSymLink() || !QFileInfo(source).isFile())
                ok = rq_.isCut ? moveItem(source, target) : copyItem(source, target);
            else
                ok = rq_.isCut ? PhotoMove::moveFileNoReplace(source, target, &reason)
                               : PhotoMove::copyFileNoReplace(source, target, &reason);
            if (ok) {
                ++out_.success;
                out_.transferred.append({source, target});
            } else {
                fail(name, reason.isEmpty() ? notDone() : reason);
            }
        }
        if (!trashed.isEmpty()) {
            if (ok) out_.setAside.append({dest, trashed});
            else putBack(trashed, dest);
        }
        bytesDone_ += size;
        afterItem(done);
    }

    const Request& rq_;
    const Options& opt_;
    const QList<qint64>& sizes_;
    const Callbacks& cb_;
    Outcome& out_;
    qint64 total_ = 0;
    qint64 bytesDone_ = 0;
    double lastSampleTime_ = 0;
    qint64 lastSampleBytes_ = 0;
    QSet<QString> written_;
    QList<PhotoTransfer::Placed> placed_;
};

// ---- store side, main thread -----------------------------------------------------------------

void appendSpeed(PhotoStore& s, double speed) {
    s.bgTransferSpeedHistory.mutate([speed](QList<double>& h) {
        h.append(speed);
        if (h.size() > speedHistoryLimit) h.remove(0, h.size() - speedHistoryLimit);
    });
}

void apply(PhotoStore& s, const Report& r) {
    if (!s.bgExportActive.get()) return;
    if (r.currentFile) s.bgTransferCurrentFile = *r.currentFile;
    if (r.done) s.bgExportDone = *r.done;
    if (r.bytesDone) s.bgTransferBytesDone = *r.bytesDone;
    if (r.bytesTotal) s.bgTransferBytesTotal = *r.bytesTotal;
    if (r.progress) s.bgExportProgress = *r.progress;
    if (r.speed) appendSpeed(s, *r.speed);
}

void resetFields(PhotoStore& s) {
    s.bgExportActive = false;
    s.bgExportLabel = QString();
    s.bgExportTotal = 0;
    s.bgExportDone = 0;
    s.bgExportProgress = 0.0;
    s.bgExportCancelled = false;
    s.bgExportDestination.reset();
    s.bgTransferCurrentFile = QString();
    s.bgTransferSourcePath = QString();
    s.bgTransferDestPath = QString();
    s.bgTransferBytesDone = qint64(0);
    s.bgTransferBytesTotal = qint64(0);
    s.bgTransferSpeedHistory = QList<double>();
    s.bgTransferStartedAt.reset();
}

void finish(PhotoStore& s, const Request& rq, const Outcome& out) {
    const Options& opt = rq.options;
    if (rq.isCut && !out.cancelled && opt.clearClipboardOnSuccess) {
        // Only the cut that was pasted is cleared, not what was copied meanwhile.
        if (FileClipboard::clipboardPaths() == rq.sources) QGuiApplication::clipboard()->clear();
        s.pendingCutPhotoIDs = QSet<QUuid>();
    }
    if (!out.cancelled) {
        // Develop records follow a cut and go with a copy too.
        QList<FileMove> placed;
        for (const PasteUndoRecord::Item& item : out.transferred) placed << FileMove{item.source, item.dest};
        if (rq.isCut) FileMoveNotice::post(placed);
        else FileMoveNotice::post({}, placed);
        // A cut folder merged into one of its name kept its own records while its photos' marks and
        // adjustments were carried over; with the photos gone they describe nothing, and a folder
        // left holding only them would read as a folder of the shoot. It goes to the Trash whole.
        for (const QString& folder : out.mergedAway)
            if (holdsOnlyFolderRecords(folder) && setAside(folder).isEmpty())
                log(QStringLiteral("Transfer: emptied folder left in place: ") + folder);
    }
    if (!out.cancelled && !out.transferred.isEmpty())
        s.appendPasteUndo(PasteUndoRecord{rq.isCut ? QStringLiteral("cut") : QStringLiteral("copy"), out.transferred,
                                          rq.destFolder, out.setAside, out.createdFolders, out.madeSelectionFile});
    resetFields(s);
    // What did not arrive stays said until it is read.
    // A failure is about the folder the files went to: said where the photographer pastes.
    const auto say = [&s, &out](const QString& folder, const QString& text) {
        if (out.failed.isEmpty() || out.cancelled) s.showToastMessage(text);
        else LastingMessage::showAbout(s, folder, text);
    };
    if (!opt.folderTreeSummary) {
        say(rq.destFolder, summaryToast(rq.isCut, out));
        s.loadFolder(rq.destFolder, true);
        return;
    }
    // Into a folder of the pane: the text names it already.
    say(s.folderURL.get().value_or(QString()), folderSummaryToast(rq.isCut, out, rq.destFolder));
    const std::optional<QString> open = s.folderURL.get();
    if (open && standardized(*open) == standardized(rq.destFolder)) s.loadFolder(rq.destFolder, true);
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
}

} // namespace

Options Options::paste() { return Options{}; }

Options Options::folderTree(bool clearClipboardOnSuccess) {
    Options o;
    o.reportInPlace = false;
    o.detailedMergeProgress = false;
    o.reportEveryItem = false;
    o.showRestoring = false;
    o.folderEntrySize = true;
    o.clearClipboardOnSuccess = clearClipboardOnSuccess;
    o.folderTreeSummary = true;
    return o;
}

qint64 sourceSize(const QString& path, const Options& options) {
    const qint64 size = FileConflictResolver::itemSize(path);
    return options.folderEntrySize && isRealDir(path) ? size + QFileInfo(path).size() : size;
}

namespace {

// What the settings keep of the photos in pasted folders follows them. A folder the paste made
// holds the old one's own records (its selection and develop files went inside it): the settings'
// records of it and of the folders in it move (or are copied) to the new paths. Into a folder that
// was there, each photo's marks are carried on their own (the records stayed with each side).
void carryFolderMarks(const Outcome& out, const QList<PhotoTransfer::Placed>& photos, bool isCut, UserDefaults& defaults) {
    QSet<QString> made;
    for (const QString& f : out.createdFolders) made.insert(QDir::cleanPath(f));
    const auto parentOf = [](const QString& path) { return QFileInfo(path).absolutePath(); };
    const auto inMade = [&](QString dir) {
        for (; dir.size() > 1; dir = parentOf(dir))
            if (made.contains(dir)) return true;
        return false;
    };
    QSet<QString> placed;
    for (const PhotoTransfer::Placed& p : photos)
        for (const FileMove& f : p.files) placed.insert(QDir::cleanPath(f.destURL));
    QList<MarksCarry::Carry> carries;
    QList<FileMove> merged;
    QSet<QString> wholeFolders;
    for (const PasteUndoRecord::Item& item : out.transferred) {
        const QString dest = QDir::cleanPath(item.dest);
        if (placed.contains(dest) || FileMatchingService::kindOfFile(dest) == FileMatchingService::FileKind::other) continue;
        if (!inMade(parentOf(dest))) {
            merged << FileMove{item.source, item.dest};
            continue;
        }
        // The topmost folder the paste made above the file, and where it came from.
        QString top = parentOf(dest);
        while (made.contains(parentOf(top))) top = parentOf(top);
        if (wholeFolders.contains(top)) continue;
        wholeFolders.insert(top);
        const QString source = QDir::cleanPath(item.source);
        MarksCarry::Carry c{source.left(source.size() - (dest.size() - top.size())), {}, top, {}, std::nullopt, isCut};
        c.folder = true;
        carries << c;
    }
    QList<MarksCarry::Carry> photosCarried = MarksCarry::carriesFor(merged);
    for (MarksCarry::Carry& c : photosCarried) c.moved = isCut;
    MarksCarry::carry(carries + photosCarried, defaults);
}

}  // namespace

Outcome run(const Request& request, const Callbacks& callbacks) {
    Outcome out;
    if (request.strategy == FileConflictStrategy::cancel) {
        out.cancelled = true;
        return out;
    }
    Callbacks cb = callbacks;
    if (!cb.now) cb.now = [] { return Clock::current().now(); };
    QList<qint64> sizes = request.sizes;
    if (sizes.size() != request.sources.size()) {
        sizes.clear();
        qint64 total = 0;
        for (const QString& s : request.sources) total += sizes.emplace_back(sourceSize(s, request.options));
        if (cb.report) cb.report({.bytesTotal = total});
    }
    Job job(request, sizes, cb, out);
    job.runLoop();
    // Read again: a cancel during the last item still restores.
    out.cancelled = job.cancelled();
    if (out.cancelled) {
        if (request.options.showRestoring && cb.report)
            cb.report({.currentFile = QStringLiteral("취소 중 — 파일 복원 중...")});
        restore(out, request.isCut);
    } else if (request.defaults) {
        const QString selectionFile = SelectionBackupFile::filePath(request.destFolder);
        const bool hadSelectionFile = QFileInfo::exists(selectionFile);
        PhotoTransfer::carryMarks(job.placedPhotos(), *request.defaults);
        out.madeSelectionFile = !hadSelectionFile && QFileInfo::exists(selectionFile);
        carryFolderMarks(out, job.placedPhotos(), request.isCut, *request.defaults);
    }
    return out;
}

void restore(const Outcome& outcome, bool isCut) {
    for (auto it = outcome.transferred.crbegin(); it != outcome.transferred.crend(); ++it) {
        if (!exists(it->dest)) continue;
        bool ok = false;
        if (!isCut && exists(it->source)) {
            ok = removeItem(it->dest);
        } else if (isCut && !exists(it->source)) {
            QDir().mkpath(QFileInfo(it->source).absolutePath());
            ok = moveItem(it->dest, it->source);
        } else {
            // A copy whose original is gone, or a moved item whose old place is taken: it may be
            // the only copy, so it goes to the Trash rather than away.
            ok = !setAside(it->dest).isEmpty();
        }
        if (!ok) log(QStringLiteral("Transfer restore failed: ") + it->dest);
    }
    for (auto it = outcome.createdFolders.crbegin(); it != outcome.createdFolders.crend(); ++it) removeEmptyTree(*it);
    for (auto it = outcome.setAside.crbegin(); it != outcome.setAside.crend(); ++it) putBack(it->dest, it->source);
}

namespace {

// The first failure with its reason, on a line of its own.
QString problemsLine(const Outcome& o) { return RunOutcomeText::problems(o.problems, QStringLiteral("개")); }

} // namespace

QString summaryToast(bool isCut, const Outcome& o) {
    const QString verb = isCut ? QStringLiteral("이동") : QStringLiteral("복사");
    const QString icon = isCut ? QStringLiteral("✂️") : QStringLiteral("📋");
    if (o.cancelled) return QStringLiteral("❌ ") + verb + QStringLiteral(" 취소됨 — 원래 상태로 복원");
    if (!o.failed.isEmpty())
        return icon + QLatin1Char(' ') + verb + QStringLiteral(" 완료 — 성공 ") + QString::number(o.success) +
               QStringLiteral(", 실패 ") + QString::number(o.failed.size()) + problemsLine(o);
    return icon + QLatin1Char(' ') + verb + QStringLiteral(" 완료 — ") + QString::number(o.success) +
           QStringLiteral("개 파일");
}

QString folderSummaryToast(bool isCut, const Outcome& o, const QString& destFolder) {
    const QString verb = isCut ? QStringLiteral("이동") : QStringLiteral("복사");
    const QString icon = isCut ? QStringLiteral("✂️") : QStringLiteral("📋");
    if (o.cancelled) return QStringLiteral("❌ ") + verb + QStringLiteral(" 취소됨");
    // Failures keep their reason on the line below, so the count is never read as the whole job.
    return icon + QLatin1Char(' ') + verb + QStringLiteral(" 완료 — ") + QString::number(o.success) + QStringLiteral("개 → ") +
           lastComponent(destFolder) + problemsLine(o);
}

bool start(PhotoStore& store, const QStringList& sources, const QString& destFolder, bool isCut,
           const Options& options, const FileConflictResolver::Prompt& prompt) {
    if (destFolder.isEmpty()) return false;
    // Two jobs would share the same progress fields and cancel flag.
    const auto busy = [&store] {
        if (!store.bgExportActive.get()) return false;
        store.showToastMessage(QStringLiteral("다른 전송이 끝난 뒤에 다시 시도하세요"));
        return true;
    };
    if (busy()) return false;

    Request rq{sources, {}, destFolder, isCut, FileConflictStrategy::mergeOrOverwrite, options};
    rq.lookup = PhotoTransfer::lookupFrom(store, sources);
    rq.defaults = &store.defaults();

    // The job gathers and measures the sources: reading their folders here would hold the window.
    // The transfer counts as running from here on, so none other begins while a conflict is asked.
    store.bgExportActive = true;
    store.bgExportLabel = isCut ? QStringLiteral("잘라내기") : QStringLiteral("붙여넣기");
    store.bgExportTotal = int(sources.size());
    store.bgExportDone = 0;
    store.bgExportProgress = 0.0;
    store.bgExportCancelled = false;
    store.bgExportDestination = destFolder;
    store.bgTransferSourcePath = sources.isEmpty() ? QString() : QFileInfo(sources.first()).absolutePath();
    store.bgTransferDestPath = destFolder;
    store.bgTransferBytesDone = qint64(0);
    store.bgTransferBytesTotal = qint64(0);
    store.bgTransferSpeedHistory = QList<double>();
    store.bgTransferStartedAt = QDateTime::currentDateTime();

    const std::function<double()> now = options.now ? options.now : [] { return Clock::current().now(); };
    // The job never reads the store: the cancel flag is mirrored into an atomic on every write.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QPointer<PhotoStore> guard(&store);
    auto* session = new QObject(&store);
    QObject::connect(&store, &PhotoStore::progressChanged, session, [guard, cancelled] {
        if (guard && guard->bgExportCancelled.get()) cancelled->store(true);
    });

    // Speed sampler on the main thread: it reads the published bytes, so it needs no lock.
    struct Sample {
        double time;
        qint64 bytes = 0;
    };
    auto sample = std::make_shared<Sample>(Sample{now()});
    auto* sampler = new QTimer(session);
    sampler->setInterval(samplerIntervalMs);
    QObject::connect(sampler, &QTimer::timeout, session, [guard, sample, now] {
        if (!guard || !guard->bgExportActive.get()) return;
        PhotoStore& s = *guard;
        const double t = now();
        const qint64 bytes = s.bgTransferBytesDone.get();
        const double elapsed = t - sample->time;
        const double speed = elapsed > 0 ? double(bytes - sample->bytes) / elapsed : 0.0;
        sample->time = t;
        sample->bytes = bytes;
        appendSpeed(s, speed);
    });
    sampler->start();

    QPointer<QObject> sessionGuard(session);
    const auto dispatch = [options](std::function<void()> job) {
        if (options.dispatch) options.dispatch(std::move(job));
        else ConcurrentQueue::global(Qos::userInitiated).async(std::move(job));
    };
    const auto transfer = [cancelled, now, guard, sessionGuard](const Request& rq) {
        Callbacks cb;
        cb.isCancelled = [cancelled] { return cancelled->load(); };
        cb.now = now;
        cb.report = [guard](const Report& r) {
            MainQueue::async([guard, r] {
                if (guard) apply(*guard, r);
            });
        };
        const Outcome out = run(rq, cb);
        MainQueue::async([guard, sessionGuard, rq, out] {
            delete sessionGuard.data(); // stops the sampler and the cancel mirror
            if (guard) finish(*guard, rq, out);
        });
    };
    // The photos are gathered once, here on the worker, for both the name check and the transfer.
    // Without a taken name the transfer follows on the same worker; otherwise the user chooses first.
    auto plan = [rq, prompt, cancelled, guard, sessionGuard, dispatch, transfer]() mutable {
        rq.units = PhotoTransfer::unitsFor(rq.sources, rq.lookup);
        // A photo's other file and its sidecar travel with it: their names count too.
        QList<FileConflict> conflicts;
        if (!cancelled->load())
            conflicts = FileConflictResolver::detectConflicts(PhotoTransfer::filesOf(*rq.units), rq.destFolder);
        if (conflicts.isEmpty()) {
            transfer(rq);
            return;
        }
        MainQueue::async([rq, prompt, conflicts, cancelled, guard, sessionGuard, dispatch, transfer]() mutable {
            if (!guard) return;
            // Cancelled while the names were checked: nothing to ask, the transfer ends as cancelled.
            if (cancelled->load()) {
                dispatch([rq, transfer] { transfer(rq); });
                return;
            }
            rq.strategy = prompt ? prompt(conflicts) : FileConflictResolver::promptUser(conflicts);
            if (rq.strategy == FileConflictStrategy::cancel) {
                delete sessionGuard.data();
                resetFields(*guard);
                return;
            }
            dispatch([rq, transfer] { transfer(rq); });
        });
    };
    dispatch(std::move(plan));
    return true;
}

} // namespace PasteTransfer
