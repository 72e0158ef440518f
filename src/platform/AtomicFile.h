#pragma once

// The one way the application replaces a file: the new contents go into a temporary file in the
// same folder, every write, the flush to disk and the close are checked, and only then does the
// temporary file take the old one's place in one rename (the folder is flushed after it). On any
// failure the old file stays as it was, the temporary file is removed and the caller is told why.
//
//   const AtomicFile::Result r = AtomicFile::write(path, bytes);
//   if (!r) log(r.errorString());
//
// A symbolic link at `path` is followed: the file it points to is replaced, the link stays. A
// folder, device or pipe at `path` is never replaced. A full disk while writing the person's own
// data (Options::userData) posts diskFullNotification once; a successful write of such data
// re-arms it. Thread-safe; every function may run on any thread.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

namespace AtomicFile {

// The system call steps of a write, in order. `flush` is the close of the temporary file, where
// network and FUSE file systems report write errors they deferred.
enum class Step { create, write, sync, flush, rename };

struct Options {
    // Exact mode bits of the new file. Unset: those of the file it replaces, or 0666 less the
    // umask for a new file.
    std::optional<unsigned> mode;
    // The person's own data (settings, marks, sidecars, exported files): a full disk is shown to
    // them. Caches say no: a lost cache entry is simply made again.
    bool userData = true;
    // Flushes the data to the disk before the rename and the folder after it. Caches say no.
    bool durable = true;
};

struct Result {
    int error = 0;             // errno of the step that failed; 0 when the file was replaced
    Step step = Step::create;  // the failing step (meaningless on success)
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // No space left on the device, or over the quota.
    bool noSpace() const { return error == ENOSPC || error == EDQUOT; }
    QString errorString() const;
};

// The mode a new file of the person's gets: 0666 less the process umask, as a copy would.
unsigned newFileMode();

// Replaces the file at `path` with `bytes`.
Result write(const QString& path, const QByteArray& bytes, const Options& options = {});

// For contents written in pieces, or edited by a library through the temporary file's path
// before it takes the target's place. Destroying an uncommitted transaction removes its file.
class Transaction {
public:
    explicit Transaction(const QString& path, Options options = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Creates the temporary file beside the target (mode 0600 while it is written).
    bool open();
    QString tempPath() const;
    // Writes all of it or fails.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes and closes the temporary file so that a library may edit it by its path; commit()
    // then flushes what the library wrote.
    bool closeForEditing();
    // A failure the library met while editing the file (errno, such as ENOSPC): commit() then
    // reports it as a failed write instead of putting the file in place.
    void failEditing(int error);
    // Puts the temporary file in the target's place. Any earlier failure is returned instead.
    Result commit();
    // Removes the temporary file; the target is untouched.
    void cancel();
    // The first failure so far (ok while none).
    Result result() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Every temporary file the application makes beside a file of the person carries its own mark:
// ".<name>.korvanel-<random>.tmp" for the writes here, ".<name>.korvanel-<random>.part" for
// copies and downloads, ".korvanel-<random>.<suffix>" when the name leaves no room for it. A
// crash leaves it behind; nothing else in a shared folder has such a name.
enum class TempSuffix { tmp, part };
// Creates such a file beside `target` (the folder of `target` as given: links in it are not
// followed), owner-only (0600), exclusively, never through a link. Returns its descriptor, open
// for reading and writing, and its path; -1 with errno set on failure.
int createTemporary(const QString& target, QString& tempPath, TempSuffix suffix = TempSuffix::part);

// Where temporaries are looked for: a folder the person shares with other programs (a photo
// folder, an export target), where only names with the mark are ours; or one of the
// application's own folders (settings, data, caches), where the older unmarked names
// (".<name>.XXXXXX.tmp") are ours too.
enum class Place { shared, own };

// The application's own temporary files that a crash left behind in `folder`, regular files of
// this user unchanged for `minimumAgeSeconds`, are removed; with `recursive`, in the folders below
// too (symbolic links are not followed). Nothing else is touched. Returns how many went. Any
// thread; it reads the whole folder, so not the main thread.
int sweepStaleTemporaries(const QString& folder, Place place, bool recursive = false, int minimumAgeSeconds = 60);
// For a folder the caller lists anyway: whether a file name is one of those temporary names, and
// the removal of one such file at `path` under the same conditions (true when it went).
bool isTemporaryName(const QString& fileName, Place place);
bool removeIfStaleTemporary(const QString& path, const QString& fileName, Place place, int minimumAgeSeconds = 60);

// Posted (object: the target path; userInfo {"error": errno}) when writing the person's own data
// fails for lack of space, once until such a write succeeds again.
inline constexpr const char* diskFullNotification = "AtomicFileDiskFull";
// The message the application shows for it.
QString diskFullMessage();

// Test seam: called before each step's system call with the target path; a non-zero errno makes
// that step fail with it (`write` is asked before every write call). An empty hook removes it.
// Setting a hook returns once no step is inside the one it replaces; that one is not called again,
// also by writes begun before.
using FaultHook = std::function<int(Step step, const QString& targetPath)>;
void setFaultHookForTesting(FaultHook hook);

}  // namespace AtomicFile
