#pragma once

#include "selection/RatingOperations.h"
#include "selection/SelectionBackupFile.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class PhotoStore;
class QWidget;

// Importing a selection backup file chosen by the user (from the settings): shows what the file
// holds and, when confirmed, posts "ApplyImportedSelection", which the open list takes; every
// failure and a cancelled file panel post "ImportSelectionBackupFailed".
namespace SelectionBackupImport {

// "원본 폴더: …\n\n별점 n개 / SP n개 / 컬러 n개\n\n…"
QString informativeText(const SelectionBackupFile::Document& document);
// The notification's user info: "ratings", "spPicks", "colorLabels".
QVariantMap userInfo(const SelectionBackupFile::Marks& marks);

// `path` empty means the panel was cancelled. `confirm` gets the informative text and returns
// true for "적용". Returns true when the selection was posted.
bool importFile(const std::optional<QString>& path, const std::function<bool(const QString& text)>& confirm);

// The whole flow with the file panel and the alert.
bool importSelectionBackup(QWidget* parent);

// The marks a posted selection gives the photos of `store`'s list, matched by base name: ratings
// clamped to 0-5, a pick only set (false leaves a pick alone), labels by their Korean names.
// Nothing when the user info lacks one of its three maps.
std::optional<QHash<QUuid, RatingOperations::Mark>> marksOf(const PhotoStore& store, const QVariantMap& userInfo);

// Asked before an import changes `count` photos' own marks: keep them or replace them.
using AskExisting = std::function<RatingOperations::Existing(int count)>;

// From now on, for the store's life, every posted selection goes into its list as one undoable
// step; when it would change marks the photographer made, `ask` decides first.
void applyPostedSelections(PhotoStore& store, AskExisting ask);

} // namespace SelectionBackupImport
