#pragma once

#include "input/PasteTransfer.h"

#include <QStringList>

#include <functional>

class PhotoStore;

// Ctrl+V: pastes the clipboard's files into the open folder in the background. The files move
// only when they are exactly what this process cut; otherwise they are copied. Main thread.
namespace PasteCommand {

// Asks once for the whole paste how to treat names that exist already.
using ConflictPrompt = std::function<PasteTransfer::Strategy(const QStringList& names)>;

// False when nothing was started (no folder, no files, cancelled prompt, or another transfer
// still running, which is refused with a toast rather than sharing its progress fields).
bool pasteFromClipboard(PhotoStore& store, const ConflictPrompt& prompt);

// Same for explicit sources into a folder (folder tree, drops).
bool transfer(PhotoStore& store, const QStringList& sources, const QString& destFolder, bool isCut,
              const ConflictPrompt& prompt, bool clearClipboardOnSuccess);

} // namespace PasteCommand
