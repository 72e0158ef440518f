#pragma once

#include <QStringList>

// Plain files directly inside a folder whose extension is a JPEG or another image format
// (RAW files excluded), hidden entries and sub-folders skipped, sorted by name. Empty when the
// folder cannot be read.
namespace FolderListing {
QStringList imageFiles(const QString& folder);
}  // namespace FolderListing
