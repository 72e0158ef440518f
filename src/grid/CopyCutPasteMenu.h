#pragma once

#include <QUuid>

struct PhotoItem;
class PhotoStore;
class QMenu;

// The copy / cut / paste commands of a folder entry's context menu, appended to `menu` with no
// separators of their own. Copy and cut first make the entry the selection unless the selection
// already holds it (then the whole selection goes); paste ignores the entry and pastes into the
// open folder. The work itself goes through GridActions; paste is disabled unless
// GridActions::canPaste says the clipboard holds files. Main thread.
void addCopyCutPasteSection(QMenu& menu, const PhotoItem& entry, PhotoStore& store);

namespace CopyCutPaste {
// Makes `id` the selection and focus unless the selection already holds it. False when the
// entry is no longer listed (nothing changes then).
bool selectEntryIfNeeded(PhotoStore& store, const QUuid& id);
} // namespace CopyCutPaste
