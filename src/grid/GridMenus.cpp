#include "grid/GridMenus.h"

#include "grid/CopyCutPasteMenu.h"
#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "model/Icons.h"
#include "model/ListSettings.h"
#include "platform/NotificationCenter.h"
#include "store/PhotoStore.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace GridMenus {

namespace {

QString trimSpacesAndTabs(QString s) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!s.isEmpty() && blank(s.front())) s.remove(0, 1);
    while (!s.isEmpty() && blank(s.back())) s.chop(1);
    return s;
}

std::optional<QString> askName(QWidget* parent) {
    QInputDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QStringLiteral("새 폴더 만들기"));
    dialog.setLabelText(QStringLiteral("새 폴더 만들기"));
    dialog.setTextValue(QStringLiteral("새 폴더"));
    dialog.setOkButtonText(QStringLiteral("만들기"));
    dialog.setCancelButtonText(QStringLiteral("취소"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

} // namespace

NamePrompt& newFolderPrompt() {
    static NamePrompt prompt = &askName;
    return prompt;
}

void createFolder(PhotoStore& store, const QString& typedName) {
    const auto open = store.folderURL.get();
    if (!open) return;
    const QString name = trimSpacesAndTabs(typedName);
    if (name.isEmpty()) return;
    // A typed name stays one folder inside the open folder.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return;
    QDir().mkpath(QDir(*open).filePath(name));  // an existing folder or a failure still reloads
    const QString folder = *open;
    store.loadFolder(folder, true);
    FolderPreviewCache::shared().remove(folder);
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
}

QMenu* buildBackgroundMenu(PhotoStore& store, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("GridBackgroundMenu"));
    QPointer<PhotoStore> s(&store);
    const GridActions& actions = GridActions::shared();

    QAction* paste = menu->addAction(QStringLiteral("붙여넣기  Ctrl+V"));
    Icons::setMenuSymbol(paste, QStringLiteral("doc.on.clipboard"));
    paste->setEnabled(actions.paste && actions.canPaste && actions.canPaste());
    QObject::connect(paste, &QAction::triggered, menu, [s] {
        if (s && GridActions::shared().paste) GridActions::shared().paste(*s);
    });
    menu->addSeparator();

    QMenu* sort = menu->addMenu(QStringLiteral("정렬"));
    const struct {
        const char* title;
        SortMode mode;
    } orders[] = {{"이름순", SortMode::nameAsc},          {"이름순 (역순)", SortMode::nameDesc},
                  {nullptr, SortMode::nameAsc},          {"날짜순 (최신)", SortMode::dateDesc},
                  {"날짜순 (오래된)", SortMode::dateAsc}, {nullptr, SortMode::nameAsc},
                  {"크기순", SortMode::sizeDesc},         {"별점순", SortMode::ratingDesc}};
    for (const auto& o : orders) {
        if (!o.title) {
            sort->addSeparator();
            continue;
        }
        const SortMode mode = o.mode;
        QObject::connect(sort->addAction(QString::fromUtf8(o.title)), &QAction::triggered, menu, [s, mode] {
            if (s) s->sortMode = mode;
        });
    }
    menu->addSeparator();

    QAction* create = menu->addAction(QStringLiteral("새 폴더 만들기"));
    Icons::setMenuSymbol(create, QStringLiteral("folder.badge.plus"));
    QPointer<QWidget> dialogParent(parent);
    QObject::connect(create, &QAction::triggered, menu, [s, dialogParent] {
        if (!s || !s->folderURL.get()) return;
        const std::optional<QString> name = newFolderPrompt()(dialogParent.data());
        if (s && name) createFolder(*s, *name);
    });
    return menu;
}

QMenu* buildFolderMenu(PhotoStore& store, const PhotoItem& folder, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("GridFolderMenu"));
    QPointer<PhotoStore> s(&store);
    const QString path = folder.jpgURL;
    const QUuid id = folder.id;

    // Opening the folder itself shows its contents in the file manager.
    QObject::connect(menu->addAction(QStringLiteral("파일 관리자에서 열기")), &QAction::triggered, menu, [path] {
        if (GridActions::shared().openWithDefaultApp)
            GridActions::shared().openWithDefaultApp(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    menu->addSeparator();
    addCopyCutPasteSection(*menu, folder, store);
    menu->addSeparator();
    QAction* trash = menu->addAction(QStringLiteral("휴지통으로 이동"));
    Icons::setMenuSymbol(trash, QStringLiteral("trash"), true);
    trash->setEnabled(bool(GridActions::shared().requestDeleteOriginal));
    QObject::connect(trash, &QAction::triggered, menu, [s, id] {
        if (s && GridActions::shared().requestDeleteOriginal)
            GridActions::shared().requestDeleteOriginal(*s, QSet<QUuid>{id});
    });
    return menu;
}

} // namespace GridMenus
