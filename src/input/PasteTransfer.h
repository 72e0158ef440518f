#pragma once

#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoTransfer.h"
#include "store/StoreTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PhotoStore;

// The transfer engine behind the clipboard paste and the folder tree: sources copied or moved
// into one folder with one conflict choice for all, on a background queue, reporting through the
// store's background-transfer fields, restoring everything on cancel, and ending in one summary.
// A photo goes as one unit (PhotoTransfer): its pair's other file and its sidecar go with it, and
// its marks follow it into the folder.
namespace PasteTransfer {

// Where the paste and the folder-tree transfer differ.
struct Options {
    // Job reports.
    bool reportInPlace = true;          // an item already in the folder is reported
    bool detailedMergeProgress = true;  // merges into existing folders also sample the speed
    bool reportEveryItem = true;        // a plain report after every item, not only at speed samples
    bool showRestoring = true;          // "취소 중 — 파일 복원 중..." while a cancel is undone
    // Sizes: a folder's own entry counts besides its files.
    bool folderEntrySize = false;
    // Summary.
    bool clearClipboardOnSuccess = true;
    bool folderTreeSummary = false;     // folder toast, reload only an open destination, tree refresh

    // Test seams: the job's runner (default: the user-initiated global queue) and the clock.
    std::function<void(std::function<void()>)> dispatch;
    std::function<double()> now;

    static Options paste();
    static Options folderTree(bool clearClipboardOnSuccess);
};

// One batch of store writes posted by the job; unset fields stay as they are.
struct Report {
    std::optional<QString> currentFile = {};
    std::optional<int> done = {};
    std::optional<qint64> bytesDone = {};
    std::optional<double> progress = {};
    std::optional<double> speed = {};  // joins the speed history
    std::optional<qint64> bytesTotal = {};  // once the job has measured its sources
};

struct Outcome {
    QList<PasteUndoRecord::Item> transferred;  // every item really copied or moved, in order
    // Items that stood in the way and went to the Trash: (original path, path in the Trash).
    QList<PasteUndoRecord::Item> setAside;
    QStringList createdFolders;                // made by folder merges, parents first
    bool madeSelectionFile = false;            // the marks carried along made the target's selection file
    QStringList mergedAway;                    // cut folders merged into a folder of their name
    QStringList failed;                        // names of items that could not be transferred
    QStringList problems;                      // "name — reason" of each of them, in the same order
    int success = 0;
    int skipped = 0;
    int inPlace = 0;  // moved into the folder they already lie in: left as they are
    bool cancelled = false;
};

struct Callbacks {
    std::function<bool()> isCancelled;
    std::function<void(const Report&)> report;
    std::function<double()> now;  // seconds; default: the current Clock
};

struct Request {
    QStringList sources;
    QList<qint64> sizes;  // one per source; computed when left empty
    QString destFolder;
    bool isCut = false;
    FileConflictStrategy strategy = FileConflictStrategy::mergeOrOverwrite;
    Options options = Options::paste();
    // The listed photos among the sources (their pairs and marks), taken on the main thread.
    PhotoTransfer::Lookup lookup = {};
    // Where the marks of the transferred photos are carried; none: they are not.
    UserDefaults* defaults = nullptr;
    // The sources as photos (PhotoTransfer::unitsFor of sources and lookup), when already
    // gathered; the job gathers them otherwise.
    std::optional<QList<PhotoTransfer::Unit>> units = {};
};

// Size of one source as the progress counts it.
qint64 sourceSize(const QString& path, const Options& options);

// The job itself, synchronous, on the calling thread. A cancelled job is restored before it returns.
Outcome run(const Request& request, const Callbacks& callbacks = {});

// Puts everything back, newest first: a copy is removed (kept in the Trash when its original is
// gone), a moved item goes back (or to the Trash when its old place is taken), folders the job
// made are removed when empty, and set-aside items return.
void restore(const Outcome& outcome, bool isCut);

QString summaryToast(bool isCut, const Outcome& outcome);
QString folderSummaryToast(bool isCut, const Outcome& outcome, const QString& destFolder);

// Starts a transfer on the store, main thread: refuses while another background transfer runs
// (toast), sets the start fields and hands the rest to a worker, which gathers the photos and
// looks for taken names. Conflicts are settled with `prompt` (empty: the conflict dialog) on the
// main thread; a cancel there ends the transfer quietly. The job and the speed sampler then run,
// ending in the summary. False when nothing was started.
bool start(PhotoStore& store, const QStringList& sources, const QString& destFolder, bool isCut,
           const Options& options, const FileConflictResolver::Prompt& prompt = {});

} // namespace PasteTransfer
