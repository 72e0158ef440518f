#pragma once

#include "store/StoreTypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The file work of a paste, without the store: sources into one folder, copied or moved, with one
// conflict choice for the whole paste. Runs on any one thread; the callbacks are called on it.
namespace PasteTransfer {

enum class Strategy { mergeOrOverwrite, skip, rename, cancel };

// Names of sources that already exist in `destFolder`.
QStringList detectConflicts(const QStringList& sources, const QString& destFolder);

// `base_N.ext` with the first free N from 1.
QString uniqueDestination(const QString& fileName, const QString& folder);

struct Outcome {
    QList<PasteUndoRecord::Item> transferred;  // every file really copied or moved, in order
    // Items that stood in the way and went to the Trash: (original path, path in the Trash).
    QList<QPair<QString, QString>> setAside;
    QStringList failed;                         // names of files that could not be transferred
    int success = 0;
    int skipped = 0;
    bool cancelled = false;
};

struct Callbacks {
    std::function<bool()> isCancelled;
    std::function<void(int done, const QString& current)> progress;
};

Outcome run(const QStringList& sources, const QString& destFolder, bool isCut, Strategy strategy,
            const Callbacks& callbacks = {});

// Puts everything back, newest first: a copy is removed, a moved file goes back (or, when its old
// place is taken, to the Trash rather than being deleted), and set-aside items return.
void restore(const Outcome& outcome, bool isCut);

QString summaryToast(bool isCut, const Outcome& outcome);

} // namespace PasteTransfer
