#pragma once

#include "model/ColorLabel.h"
#include "model/PhotoItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class PhotoStore;

// The commands of a photo's context menu, free of widgets: what the menu acts on and the
// store-side work of its entries. Main thread.
namespace PhotoMenuActions {

// The whole selection when the clicked photo is part of it, else the clicked photo alone.
QSet<QUuid> targetIDs(const PhotoStore& store, const QUuid& clicked);
// Primary files of the targets, each followed by a distinct RAW partner; folder rows give none.
QStringList collectFileURLs(const PhotoStore& store, const QSet<QUuid>& targets);

// Menu texts that count photos: "<prefix> (N장)".
QString counted(const QString& prefix, int count);

// Sets rating `rating` on every target through the rating operations (undo, save, ledger).
void applyRating(PhotoStore& store, const QSet<QUuid>& targets, int rating);
// The label item `label` of the colour submenu; `none` ("라벨 해제") clears the targets' labels.
void applyColorLabel(PhotoStore& store, const QSet<QUuid>& targets, ColorLabel label);

// Inverts each target's G-Select mark on its own (a mixed set stays mixed), with one undo step,
// the debounced save and a ledger row per photo. Folder rows are left alone.
void toggleGSelect(PhotoStore& store, const QSet<QUuid>& targets);

// File names of the targets, one a line (folder rows included), and the toast that follows.
QString fileNamesText(const PhotoStore& store, const QSet<QUuid>& targets);
QString fileNamesToast(int count);

// One plain folder name typed by the user, trimmed; nullopt for an empty name, "." or "..", or a
// name holding a path separator or a NUL, so the new folder stays inside the open folder.
std::optional<QString> safeFolderName(const QString& typed);

} // namespace PhotoMenuActions
