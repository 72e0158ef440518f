#include "grid/PhotoContextMenuView.h"

#include "grid/GridActions.h"
#include "grid/GridSelection.h"
#include "model/AppTheme.h"
#include "model/ColorLabel.h"
#include "model/Icons.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <memory>

namespace PhotoContextMenu {

namespace {

QString counted(const QString& title, int n) { return title + QStringLiteral(" (") + QString::number(n) + QStringLiteral("장)"); }

bool clipboardHasFiles() {
    if (GridActions::shared().canPaste) return GridActions::shared().canPaste();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasUrls() && !mime->urls().isEmpty();
}

} // namespace

QSet<QUuid> targetIDs(const PhotoStore& store, const QUuid& anchor) {
    return store.selectedPhotoIDs->contains(anchor) ? store.selectedPhotoIDs.get() : QSet<QUuid>{anchor};
}

QSet<QUuid> photosAmong(const PhotoStore& store, const QSet<QUuid>& ids) {
    QSet<QUuid> out;
    for (const QUuid& id : ids)
        if (const auto i = store.idx(id); i && *i < store.photos->size()) {
            const PhotoItem& p = store.photos->at(*i);
            if (p.id == id && !p.isFolder && !p.isParentFolder) out.insert(id);
        }
    return out;
}

void setRating(PhotoStore& store, int rating) {
    if (rating < 0 || rating > 5) return;
    if (store.selectedPhotoIDs->size() >= 2)
        RatingOperations::setRatingForSelected(store, rating);
    else if (const auto focus = store.selectedPhotoID.get())
        RatingOperations::setRating(store, rating, *focus);
}

void setColorLabel(PhotoStore& store, int tag) {
    const QList<ColorLabel>& all = allCases<ColorLabel>();
    if (tag < 0 || tag >= all.size()) return;
    const ColorLabel label = all.at(tag);
    if (store.selectedPhotoIDs->size() >= 2)
        RatingOperations::setColorLabelForSelected(store, label);
    else if (const auto focus = store.selectedPhotoID.get())
        RatingOperations::setColorLabel(store, label, *focus);
}

void toggleGSelect(PhotoStore& store) {
    RatingOperations::toggleGSelect(store, store.selectedPhotoIDs);
}

QString copyFileNames(PhotoStore& store) {
    QStringList names;
    for (const QUuid& id : store.selectedPhotoIDs.get())
        if (const auto i = store.idx(id); i && *i < store.photos->size())
            names.append(QFileInfo(store.photos->at(*i).jpgURL).fileName());
    const QString text = names.join(QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    store.showToastMessage(QStringLiteral("📋 ") + QString::number(store.selectedPhotoIDs->size()) +
                           QStringLiteral("개 파일명 복사됨"));
    return text;
}

void moveToNewFolder(PhotoStore& store, const QString& typedName) {
    QString name = typedName;
    while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('\t'))) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('\t'))) name.chop(1);
    if (name.isEmpty() || !store.folderURL.get()) return;
    // A typed name is one folder inside the open folder, never a path out of it.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return;
    const QString dest = QDir(*store.folderURL.get()).filePath(name);
    QDir().mkpath(dest);
    QStringList files;
    for (const QUuid& id : store.selectedPhotoIDs.get()) {
        const auto i = store.idx(id);
        if (!i || *i >= store.photos->size()) continue;
        const PhotoItem& p = store.photos->at(*i);
        if (p.isFolder || p.isParentFolder) continue;
        files.append(p.jpgURL);
        if (p.rawURL && *p.rawURL != p.jpgURL) files.append(*p.rawURL);
    }
    if (!files.isEmpty() && GridActions::shared().movePhotosToFolder)
        GridActions::shared().movePhotosToFolder(store, files, dest);
}

QInputDialog* newFolderDialog(QWidget* parent) {
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(QStringLiteral("새 폴더로 이동"));
    dialog->setLabelText(QStringLiteral("폴더 이름을 입력하세요"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(QString());
    dialog->setOkButtonText(QStringLiteral("이동"));
    dialog->setCancelButtonText(QStringLiteral("취소"));
    if (auto* field = dialog->findChild<QLineEdit*>()) {
        field->setPlaceholderText(QStringLiteral("새 폴더"));
        field->setMinimumWidth(200);
    }
    return dialog;
}

QMenu* build(PhotoStore& store, const std::optional<PhotoItem>& menuPhoto, Host host, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("PhotoContextMenu"));
    if (!menuPhoto || menuPhoto->isParentFolder) {
        menu->addAction(QStringLiteral("선택된 파일 없음"))->setEnabled(false);
        return menu;
    }
    GridActions& actions = GridActions::shared();
    PhotoStore* s = &store;
    // Every selected entry counts, folder rows too; the commands that act on files leave the
    // folders out themselves.
    const QSet<QUuid> targets = targetIDs(store, menuPhoto->id);
    const int n = std::max(1, int(targets.size()));

    auto add = [&](QMenu* m, const QString& title, std::function<void()> fn, bool enabled = true) {
        QAction* a = m->addAction(title);
        a->setEnabled(enabled && bool(fn));
        if (fn) QObject::connect(a, &QAction::triggered, menu, [fn] { fn(); });
        return a;
    };
    auto hook = [&](const std::function<void(PhotoStore&)>& f) -> std::function<void()> {
        if (!f) return {};
        return [f, s] { f(*s); };
    };

    add(menu, QStringLiteral("복사"), hook(actions.copySelection))->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    add(menu, QStringLiteral("잘라내기"), hook(actions.cutSelection))->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    add(menu, QStringLiteral("붙여넣기"), hook(actions.paste), clipboardHasFiles())
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    menu->addSeparator();
    QWidget* dialogParent = parent;
    QAction* moveToNew = add(menu, QStringLiteral("새 폴더로 이동"),
        actions.movePhotosToFolder ? std::function<void()>([s, dialogParent] {
            std::unique_ptr<QInputDialog> dialog(newFolderDialog(dialogParent));
            if (dialog->exec() == QDialog::Accepted) moveToNewFolder(*s, dialog->textValue());
        })
                                   : std::function<void()>());
    Icons::setMenuSymbol(moveToNew, QStringLiteral("folder.fill.badge.plus"));
    menu->addSeparator();

    QMenu* ratings = menu->addMenu(QStringLiteral("별점"));
    Icons::setMenuSymbol(ratings->menuAction(), QStringLiteral("star.fill"));
    add(ratings, QStringLiteral("별점 없음"), [s] { setRating(*s, 0); })->setData(0);
    for (int r = 1; r <= 5; ++r) {
        QAction* a = add(ratings, QString(r, QChar(0x2605)), [s, r] { setRating(*s, r); });
        a->setData(r);
        a->setShortcut(QKeySequence(QString::number(r)));
    }
    QMenu* labels = menu->addMenu(QStringLiteral("컬러 라벨"));
    Icons::setMenuSymbol(labels->menuAction(), QStringLiteral("tag.fill"));
    const QStringList labelTitles{QStringLiteral("라벨 해제"), QStringLiteral("빨강"), QStringLiteral("노랑"),
                                  QStringLiteral("초록"), QStringLiteral("파랑"), QStringLiteral("보라")};
    const QList<ColorLabel>& all = allCases<ColorLabel>();
    for (int tag = 0; tag < all.size() && tag < labelTitles.size(); ++tag) {
        QAction* a = add(labels, labelTitles.at(tag), [s, tag] { setColorLabel(*s, tag); });
        a->setData(tag);
        if (tag >= 1 && tag <= 4) a->setShortcut(QKeySequence(QString::number(tag + 5)));
        if (tag > 0) a->setIcon(QIcon(Icons::dot(AppTheme::colorOfLabel(all.at(tag)), 12)));
        if (menuPhoto->colorLabel != ColorLabel::none && all.at(tag) == menuPhoto->colorLabel) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
    Icons::setMenuSymbol(add(menu, menuPhoto->isGSelected ? QStringLiteral("G셀렉 해제") : QStringLiteral("G셀렉"),
                             [s] { toggleGSelect(*s); }),
                         QStringLiteral("cloud"));
    menu->addSeparator();
    Icons::setMenuSymbol(add(menu, counted(QStringLiteral("내보내기"), n), [s] { s->showExportSheet = true; }),
                         QStringLiteral("square.and.arrow.up"));
    Icons::setMenuSymbol(add(menu, counted(QStringLiteral("RAW → JPG 변환"), n),
                             [s] {
                                 s->exportOpenAsRawConvert = true;
                                 s->showExportSheet = true;
                             }),
                         QStringLiteral("arrow.triangle.2.circlepath"));
    menu->addSeparator();
    Icons::setMenuSymbol(add(menu, counted(QStringLiteral("메타데이터 편집"), n),
                             [s, n] {
                                 s->metadataEditorMode = n > 1 ? MetadataEditorMode::batch : MetadataEditorMode::single;
                                 s->showMetadataEditor = true;
                             }),
                         QStringLiteral("doc.badge.gearshape"));
    Icons::setMenuSymbol(add(menu, counted(QStringLiteral("이름 변경"), n),
                             [s] {
                                 s->showBatchRename = true;
                             }),
                         QStringLiteral("pencil"));
    QMenu* rotate = menu->addMenu(counted(QStringLiteral("회전"), n));
    Icons::setMenuSymbol(rotate->menuAction(), QStringLiteral("rotate.right"));
    const QList<QPair<QString, int>> angles{{QStringLiteral("90° 시계방향"), 90},
                                           {QStringLiteral("180°"), 180},
                                           {QStringLiteral("270° (반시계 90°)"), 270}};
    for (const auto& [title, deg] : angles) {
        std::function<void()> fn;
        if (actions.batchRotate) {
            const int d = deg;
            fn = [s, d] { GridActions::shared().batchRotate(*s, s->selectedPhotoIDs, d); };
        }
        add(rotate, title, fn)->setData(deg);
    }
    rotate->setEnabled(bool(actions.batchRotate));
    if (host == Host::grid) {
        const bool anyRAW = actions.hasAnyRAW ? actions.hasAnyRAW(store, targets) : false;
        std::function<void()> fn;
        if (actions.openInCameraRaw) fn = [s] { GridActions::shared().openInCameraRaw(*s, s->selectedPhotoIDs); };
        Icons::setMenuSymbol(add(menu, counted(QStringLiteral("Camera Raw 에서 열기"), n), fn, anyRAW),
                             QStringLiteral("camera.metering.matrix"));
    }
    menu->addSeparator();
    Icons::setMenuSymbol(add(menu, QStringLiteral("파일명 복사"), [s] { copyFileNames(*s); }),
                         QStringLiteral("doc.on.clipboard"));
    const QString path = menuPhoto->jpgURL;
    QAction* reveal = add(menu, QStringLiteral("파일 관리자에서 보기"), [path] {
        if (GridActions::shared().revealInFileManager)
            GridActions::shared().revealInFileManager(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
    reveal->setData(path);
    Icons::setMenuSymbol(reveal, QStringLiteral("folder"));
    QAction* openDefault = add(menu, QStringLiteral("기본 앱으로 열기"), [path] {
        if (GridActions::shared().openWithDefaultApp)
            GridActions::shared().openWithDefaultApp(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    openDefault->setData(path);
    Icons::setMenuSymbol(openDefault, QStringLiteral("app"));
    menu->addSeparator();
    std::function<void()> trash;
    if (actions.requestDeleteOriginal)
        trash = [s] {
            // Selected folders never go to the Trash along with selected photos.
            const auto plan = GridSelection::deletePlan(s->filteredPhotos(), s->selectedPhotoIDs, true);
            if (!plan.ids.isEmpty()) GridActions::shared().requestDeleteOriginal(*s, plan.ids);
        };
    Icons::setMenuSymbol(add(menu, QStringLiteral("휴지통으로 이동"), trash), QStringLiteral("trash"), true);
    return menu;
}

} // namespace PhotoContextMenu
