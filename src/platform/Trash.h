#pragma once

// The desktop Trash (freedesktop.org Trash layout), in place of the other platform's
// "move to Trash" and its undo.
//
//   QString error;
//   const std::optional<QString> inTrash = Trash::moveToTrash("/photos/a.jpg", &error);
//   ...
//   Trash::restore(*inTrash, "/photos/a.jpg", &error);   // undo
//
// restore() never replaces an existing file: when something already sits at the original path
// it fails and leaves both files where they are.

#include <QString>

#include <optional>

namespace Trash {

// Moves a file or folder to the Trash. Returns its path inside the Trash (…/Trash/files/<name>),
// or nullopt with a reason in `error`.
std::optional<QString> moveToTrash(const QString& path, QString* error = nullptr);

// Moves a trashed item back to `originalPath` (creating its missing parent folders) and removes the
// item's .trashinfo record. Fails, changing nothing, when `originalPath` exists (even as a
// dangling link) or the trashed item is gone.
bool restore(const QString& trashedPath, const QString& originalPath, QString* error = nullptr);

// The .trashinfo record of a trashed item (…/Trash/info/<name>.trashinfo); empty when the path
// does not lie in a trash "files" folder.
QString infoPathFor(const QString& trashedPath);

}  // namespace Trash
