#pragma once

#include "selection/SelectionBackupFile.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

// Importing a selection backup file chosen by the user (from the settings): shows what the file
// holds and, when confirmed, posts "ApplyImportedSelection" for the store; every failure and a
// cancelled file panel post "ImportSelectionBackupFailed".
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

} // namespace SelectionBackupImport
