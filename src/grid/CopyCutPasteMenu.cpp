#include "grid/CopyCutPasteMenu.h"

#include "grid/GridActions.h"
#include "model/PhotoItem.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace CopyCutPaste {

bool selectEntryIfNeeded(PhotoStore& store, const QUuid& id) {
    // The menu may outlive the entry (the folder was reloaded meanwhile).
    if (!store.idx(id)) return false;
    if (store.selectedPhotoIDs->contains(id)) return true;
    store.selectedPhotoIDs = QSet<QUuid>{id};
    store.selectedPhotoID = id;
    return true;
}

} // namespace CopyCutPaste

namespace {

QAction* addItem(QMenu& menu, const QString& text, const char* symbol) {
    QAction* a = menu.addAction(text);
    Icons::setMenuSymbol(a, QLatin1String(symbol));
    return a;
}

} // namespace

void addCopyCutPasteSection(QMenu& menu, const PhotoItem& entry, PhotoStore& store) {
    const GridActions& actions = GridActions::shared();
    QPointer<PhotoStore> s(&store);
    const QUuid id = entry.id;

    // The shortcut is part of the text only; the keys themselves belong to the main key map.
    QAction* copy = addItem(menu, QStringLiteral("복사  Ctrl+C"), "doc.on.doc");
    copy->setEnabled(bool(actions.copySelection));
    QObject::connect(copy, &QAction::triggered, &menu, [s, id] {
        if (!s || !GridActions::shared().copySelection) return;
        if (CopyCutPaste::selectEntryIfNeeded(*s, id)) GridActions::shared().copySelection(*s);
    });

    QAction* cut = addItem(menu, QStringLiteral("잘라내기  Ctrl+X"), "scissors");
    cut->setEnabled(bool(actions.cutSelection));
    QObject::connect(cut, &QAction::triggered, &menu, [s, id] {
        if (!s || !GridActions::shared().cutSelection) return;
        if (CopyCutPaste::selectEntryIfNeeded(*s, id)) GridActions::shared().cutSelection(*s);
    });

    QAction* paste = addItem(menu, QStringLiteral("붙여넣기  Ctrl+V"), "doc.on.clipboard");
    paste->setEnabled(actions.paste && actions.canPaste && actions.canPaste());
    QObject::connect(paste, &QAction::triggered, &menu, [s] {
        if (s && GridActions::shared().paste) GridActions::shared().paste(*s);
    });
}
