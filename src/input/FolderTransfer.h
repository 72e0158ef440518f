#pragma once

#include <QString>
#include <QStringList>

class PhotoStore;
class QMenu;

// Transfers into any folder, open or not: the folder tree's copy, cut and paste-here commands and
// the drop of files onto a folder row. Same engine as the clipboard paste; afterwards the folder
// tree is told to refresh. Main thread.
namespace FolderTransfer {

// Copies or moves `urls` (files and folders) into `destFolder` in the background, after one
// conflict choice for all. A completed move clears the clipboard and the cut marks only with
// `clearClipboardOnSuccess`. A drop onto a folder row moves (a drop from another application
// across file systems copies) and passes clearClipboardOnSuccess false. Returns after starting
// the job (at once when refused or cancelled).
void performFileTransferToFolder(const QStringList& urls, const QString& destFolder, bool isCut, PhotoStore& store,
                                 bool clearClipboardOnSuccess);

// The clipboard's files into `folder`: moved when they are this process's cut, else copied.
void pasteFilesToFolder(const QString& folder, PhotoStore& store);

// Adds "복사", "잘라내기" and "여기에 붙여넣기" for `folder` to a folder row's menu. The paste item
// is disabled unless the clipboard holds files when the menu is built.
void folderTreeCopyCutPasteMenu(QMenu& menu, const QString& folder, PhotoStore& store);

} // namespace FolderTransfer
