#include "input/FolderTransfer.h"

#include "input/FileClipboard.h"
#include "input/PasteTransfer.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

namespace FolderTransfer {

void performFileTransferToFolder(const QStringList& urls, const QString& destFolder, bool isCut, PhotoStore& store,
                                 bool clearClipboardOnSuccess) {
    PasteTransfer::start(store, urls, destFolder, isCut, PasteTransfer::Options::folderTree(clearClipboardOnSuccess));
}

void pasteFilesToFolder(const QString& folder, PhotoStore& store) {
    const QStringList urls = FileClipboard::clipboardPaths();
    if (urls.isEmpty()) return;
    performFileTransferToFolder(urls, folder, FileClipboard::holdsCut(), store, true);
}

namespace {

QAction* addItem(QMenu& menu, const QString& text, const char* symbol) {
    QAction* a = menu.addAction(text);
    Icons::setMenuSymbol(a, QLatin1String(symbol));
    return a;
}

} // namespace

void folderTreeCopyCutPasteMenu(QMenu& menu, const QString& folder, PhotoStore& store) {
    // The shortcuts are part of the titles only; the keys belong to the key maps.
    QAction* copy = addItem(menu, QStringLiteral("복사  Ctrl+C"), "doc.on.doc");
    QObject::connect(copy, &QAction::triggered, &menu, [folder] {
        // A plain copy of the folder: no cut marker, the cut marks of photos stay.
        QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({folder}, false));
    });
    QAction* cut = addItem(menu, QStringLiteral("잘라내기  Ctrl+X"), "scissors");
    QObject::connect(cut, &QAction::triggered, &menu, [folder] { FileClipboard::cutPath(folder); });
    QAction* paste = addItem(menu, QStringLiteral("여기에 붙여넣기  Ctrl+V"), "doc.on.clipboard");
    paste->setEnabled(FileClipboard::hasFiles());
    QPointer<PhotoStore> guard(&store);
    QObject::connect(paste, &QAction::triggered, &menu, [folder, guard] {
        if (guard) pasteFilesToFolder(folder, *guard);
    });
}

} // namespace FolderTransfer
