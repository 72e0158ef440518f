#include "input/PasteCommand.h"

#include "input/FileClipboard.h"
#include "input/PasteTransfer.h"
#include "store/PhotoStore.h"

namespace PasteCommand {

bool pasteFromClipboard(PhotoStore& store, const ConflictPrompt& prompt) {
    const std::optional<QString> folder = store.folderURL.get();
    if (!folder || folder->isEmpty()) return false;
    const QStringList sources = FileClipboard::clipboardPaths();
    if (sources.isEmpty()) return false;
    return PasteTransfer::start(store, sources, *folder, FileClipboard::holdsCut(), PasteTransfer::Options::paste(),
                                prompt);
}

void pasteFilesFromPasteboard(PhotoStore& store) { pasteFromClipboard(store); }

} // namespace PasteCommand
