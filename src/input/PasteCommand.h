#pragma once

#include "fileops/FileConflictResolver.h"

class PhotoStore;

// Ctrl+V: pastes the clipboard's files into the open folder in the background. The files move
// only when they are exactly what this process cut; otherwise they are copied. Main thread.
namespace PasteCommand {

// Asks once for the whole paste how to treat names that exist already; empty: the conflict dialog.
using ConflictPrompt = FileConflictResolver::Prompt;

// False when nothing was started (no folder, no files, cancelled prompt, or another transfer
// still running, which is refused with a toast rather than sharing its progress fields).
bool pasteFromClipboard(PhotoStore& store, const ConflictPrompt& prompt = {});

// The command of the key maps and the paste menu items.
void pasteFilesFromPasteboard(PhotoStore& store);

} // namespace PasteCommand
