#pragma once

#include "model/ColorLabel.h"
#include "selection/NewerMark.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct PhotoItem;

// Every change the photographer makes to a photo's marks is appended here at once, before the
// screen shows it; the batched save writes the stores a moment later, and then its lines go. A
// crash in between leaves them for the next opening of the folder, which applies them again as
// the photographer's changes. One file per photo folder, in the application's data folder (a
// read-only card or a full one keeps nothing of ours), one JSON object a line.
//
// Each line reaches the kernel with write(2) before append() returns, so a killed process keeps
// it; a flush to the disk follows on a thread of its own, so a power cut a moment later keeps it
// too without the key waiting for the disk. A line cut short by a crash is left out.
//
// The lines of each saver (owner) are its own: a save retires only the lines of the one that made
// it. Lines found on disk belong to no one until a saver adopts them to apply them. Thread-safe.
//
// Each line names what the photo's file was (its size and modification time): lines left for a
// folder that is no longer where they were made (a card mounted at another place, a folder
// renamed after a crash) go with its files, and another card mounted in its place takes none.
class MarksJournal {
public:
    struct Change {
        QString file;  // the photo's main file
        std::optional<int> rating;
        std::optional<ColorLabel> label;
        std::optional<bool> pick;
        qint64 atMs = 0;  // wall clock of the change (of the latest, when folded)
        QString identity{};  // the photo's file then (identityOf); empty: not known
        // When each mark was changed, where that is not `atMs` (lines folded into one, a mark
        // dated after one another computer made).
        NewerMark::Times markAt{};
        qint64 ratingAt() const { return markAt.rating.value_or(atMs); }
        qint64 labelAt() const { return markAt.label.value_or(atMs); }
        qint64 pickAt() const { return markAt.pick.value_or(atMs); }
        friend bool operator==(const Change&, const Change&) = default;
    };

    explicit MarksJournal(const QString& directory);
    ~MarksJournal();
    MarksJournal(const MarksJournal&) = delete;
    MarksJournal& operator=(const MarksJournal&) = delete;

    // The application's journal, in its data folder.
    static MarksJournal& shared();

    // Appends the changes for `owner`. Returns false when a line could not be written (the
    // changes are then kept only in memory and by the save).
    bool append(const void* owner, const QList<Change>& changes);
    // The number of the last change appended (any owner): a save built now covers it.
    quint64 lastSequence() const;
    // The changes that no one owns (left by a process that ended before its save) of the photos of
    // `folder` among `files` (path -> identity), oldest first; `owner` takes them, and its saves
    // retire them. Lines whose photos all differ from the files there now are another card's.
    QList<Change> adopt(const void* owner, const QString& folder, const QHash<QString, QString>& files);
    // Lines no one owns of other folders, whose files now lie in `folder` (`files`: file name ->
    // identity) and no longer in their own, move to `folder`. Returns how many did.
    int claim(const QString& folder, const QHash<QString, QString>& files);
    // A save of `owner` up to `sequence` wrote the marks of these folders: their lines go, except
    // those of `keptFiles` and of the folders in `keptFolders`, whose stores could not be written.
    void retire(const void* owner, const QSet<QString>& folders, quint64 sequence, const QSet<QString>& keptFiles,
                const QSet<QString>& keptFolders);
    // The owner is gone: its lines stay on disk for the next opening.
    void release(const void* owner);
    // Waits until every line written is on the disk (tests).
    void waitForDisk();

    // The file that keeps the folder's lines.
    QString fileFor(const QString& folder) const;
    // What a photo's file is, as far as a folder listing tells: its size and modification time
    // (milliseconds, as a card keeps them wherever it is mounted and a copy that keeps times has
    // them); empty when not known.
    static QString identityOf(const PhotoItem& photo);
    static QString identityOfFile(const QString& path);
    // Whether two identities name the same photo: `unknown` where either is not known, or where
    // only the time differs and the file changed at or after `markedAtMs` (the photo rewritten in
    // place after its mark, as a turn does; equal-sized RAW files of another card were taken
    // before it); else `other`.
    enum class Likeness { same, other, unknown };
    static Likeness compare(const QString& was, const QString& now, std::optional<qint64> markedAtMs = std::nullopt);
    // One line, without its newline.
    static QByteArray encode(const Change& change);
    // The complete lines of `bytes` about photos of `folder`; anything else (a line cut short, a
    // line that is not one of ours, a photo of another folder) is left out.
    static QList<Change> parse(const QByteArray& bytes, const QString& folder);
    // The changes of each photo folded into one, in the order of each photo's first change.
    static QList<Change> fold(const QList<Change>& changes);

private:
    struct Entry {
        quint64 sequence = 0;
        const void* owner = nullptr;
        Change change;
    };
    struct Folder {
        QString path;  // the journal file
        int fd = -1;
        QList<Entry> entries;
    };
    class DiskFlusher;

    Folder& load(const QString& folder);
    bool openForAppend(Folder& f);
    void rewrite(Folder& f);

    QString directory_;
    mutable std::mutex lock_;
    QHash<QString, Folder> folders_;
    quint64 sequence_ = 0;
    std::unique_ptr<DiskFlusher> flusher_;
};
