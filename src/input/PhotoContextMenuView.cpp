#include "input/PhotoContextMenuView.h"

#include "grid/GridActions.h"
#include "grid/PhotoContextMenuView.h"
#include "input/FileClipboard.h"
#include "input/FindSimilar.h"
#include "input/OpenWithChooserDialog.h"
#include "input/PasteCommand.h"
#include "input/PhotoMenuActions.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>

using namespace PhotoMenuActions;

namespace {

QAction* addCommand(QMenu* menu, const QString& text, const char* symbol, QObject* context, std::function<void()> fn,
                    bool enabled = true) {
    QAction* a = menu->addAction(text);
    if (symbol) Icons::setMenuSymbol(a, QLatin1String(symbol));
    a->setEnabled(enabled && bool(fn));
    if (fn) QObject::connect(a, &QAction::triggered, context, [fn] { fn(); });
    return a;
}

QMenu* addSubmenu(QMenu* menu, const QString& title, const char* symbol) {
    QMenu* sub = menu->addMenu(title);
    Icons::setMenuSymbol(sub->menuAction(), QLatin1String(symbol));
    return sub;
}

QIcon applicationIcon(const OpenWith::Application& app) {
    if (app.icon.isEmpty()) return {};
    if (QDir::isAbsolutePath(app.icon)) return QIcon(app.icon);
    return QIcon::fromTheme(app.icon);
}

} // namespace

PhotoContextMenuView::Hooks PhotoContextMenuView::Hooks::standard(QWidget* dialogParent) {
    const GridActions& actions = GridActions::shared();
    QPointer<QWidget> parent(dialogParent);
    Hooks h;
    h.paste = actions.paste;
    h.moveToFolder = actions.movePhotosToFolder;
    h.rotate = actions.batchRotate;
    h.moveToTrash = actions.requestDeleteOriginal;
    h.reveal = actions.revealInFileManager ? actions.revealInFileManager
                                           : std::function<void(const QString&)>(&OpenWith::revealInFileManager);
    if (actions.openWithDefaultApp)
        h.openDefault = actions.openWithDefaultApp;
    else
        h.openDefault = [](const QString& file) { OpenWith::openWithDefault(file); };
    h.applications = &OpenWith::applicationsFor;
    h.openWith = [](const OpenWith::Application& app, const QString& file) { OpenWith::open(app, {file}); };
    h.askFolderName = [parent]() -> std::optional<QString> {
        QInputDialog* dialog = makeFolderNameDialog(parent);
        const bool ok = dialog->exec() == QDialog::Accepted;
        const QString text = dialog->textValue();
        delete dialog;
        if (!ok) return std::nullopt;
        return text;
    };
    h.chooseApplication = [parent] { return OpenWithChooserDialog::chooseApplicationFile(parent); };
    return h;
}

QInputDialog* PhotoContextMenuView::makeFolderNameDialog(QWidget* parent) {
    auto* dialog = new QInputDialog(parent);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(QStringLiteral("새 폴더로 이동"));
    dialog->setLabelText(QStringLiteral("폴더 이름을 입력하세요"));
    dialog->setOkButtonText(QStringLiteral("이동"));
    dialog->setCancelButtonText(QStringLiteral("취소"));
    dialog->setTextValue(QString());
    if (auto* field = dialog->findChild<QLineEdit*>()) {
        field->setPlaceholderText(QStringLiteral("새 폴더"));
        field->setMinimumWidth(200);
    }
    return dialog;
}

PhotoContextMenuView::PhotoContextMenuView(PhotoStore& store, const PhotoItem& photo, Hooks hooks, QWidget* parent)
    : QMenu(parent), store_(store), photo_(photo), hooks_(std::move(hooks)) {
    const int n = int(targets().size());
    if (FindSimilar::isAvailable()) {
        addCommand(this, QStringLiteral("이 사진과 비슷한 사진 찾기"), "sparkle.magnifyingglass", this,
                   [this] { FindSimilar::findSimilar(photo_, store_); });
        addSeparator();
    }
    addCommand(this, QStringLiteral("복사  Ctrl+C"), "doc.on.doc", this,
               [this] { FileClipboard::copySelection(store_); });
    addCommand(this, QStringLiteral("잘라내기  Ctrl+X"), "scissors", this, [this] { FileClipboard::cutSelection(store_); });
    addCommand(this, QStringLiteral("붙여넣기  Ctrl+V"), "doc.on.clipboard", this, [this] {
        if (hooks_.paste)
            hooks_.paste(store_);
        else
            PasteCommand::pasteFromClipboard(store_, {});
    }, FileClipboard::hasFiles());
    addSeparator();

    addCommand(this, QStringLiteral("새 폴더로 이동"), "folder.fill.badge.plus", this,
               hooks_.askFolderName && hooks_.moveToFolder ? std::function<void()>([this] { moveToNewFolder(); })
                                                           : std::function<void()>());
    addSeparator();

    QMenu* ratings = addSubmenu(this, QStringLiteral("별점"), "star.fill");
    for (int r = 0; r <= 5; ++r)
        addCommand(ratings, r == 0 ? QStringLiteral("별점 없음") : QString(r, QChar(0x2605)),
                   r == 0 ? "star.slash" : "star.fill", this,
                   [this, r] { applyRating(store_, targets(), r); });

    QMenu* labels = addSubmenu(this, QStringLiteral("컬러 라벨"), "tag.fill");
    const QList<QPair<ColorLabel, QString>> labelItems{
        {ColorLabel::none, QStringLiteral("라벨 해제")},   {ColorLabel::red, QStringLiteral("빨강 (6)")},
        {ColorLabel::yellow, QStringLiteral("노랑 (7)")}, {ColorLabel::green, QStringLiteral("초록 (8)")},
        {ColorLabel::blue, QStringLiteral("파랑 (9)")},   {ColorLabel::purple, QStringLiteral("보라")}};
    for (const auto& [label, text] : labelItems) {
        QAction* a = addCommand(labels, text, label == ColorLabel::none ? "xmark.circle" : "circle.fill", this,
                                [this, l = label] { applyColorLabel(store_, targets(), l); });
        if (label != ColorLabel::none && label == photo_.colorLabel) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
    addCommand(this, photo_.isGSelected ? QStringLiteral("G셀렉 해제") : QStringLiteral("G셀렉"), "cloud", this,
               [this] { toggleGSelect(store_, targets()); });
    addSeparator();

    addCommand(this, counted(QStringLiteral("내보내기"), n), "square.and.arrow.up", this,
               [this] { store_.showExportSheet = true; });
    addCommand(this, counted(QStringLiteral("RAW → JPG 변환"), n), "arrow.triangle.2.circlepath", this, [this] {
        store_.exportOpenAsRawConvert = true;
        store_.showExportSheet = true;
    });
    addSeparator();
    addCommand(this, counted(QStringLiteral("메타데이터 편집"), n), "doc.badge.gearshape", this, [this] {
        store_.metadataEditorMode = targets().size() > 1 ? MetadataEditorMode::batch : MetadataEditorMode::single;
        store_.showMetadataEditor = true;
    });
    addCommand(this, counted(QStringLiteral("이름 변경"), n), "pencil", this, [this] {
        store_.showBatchRename = true;
    });
    QMenu* rotate = addSubmenu(this, counted(QStringLiteral("회전"), n), "rotate.right");
    const QList<QPair<QString, int>> angles{{QStringLiteral("90° 시계방향"), 90},
                                           {QStringLiteral("180°"), 180},
                                           {QStringLiteral("270° (반시계 90°)"), 270}};
    for (const auto& [text, degrees] : angles)
        addCommand(rotate, text, nullptr, this,
                   hooks_.rotate ? std::function<void()>([this, d = degrees] { hooks_.rotate(store_, targets(), d); })
                                 : std::function<void()>());
    addSeparator();

    addCommand(this, QStringLiteral("파일명 복사"), "doc.on.clipboard", this, [this] {
        // The names of every selected entry, folders included.
        const QSet<QUuid> t = targetIDs(store_, photo_.id);
        QGuiApplication::clipboard()->setText(fileNamesText(store_, t));
        store_.showToastMessage(fileNamesToast(int(t.size())));
    });
    addCommand(this, QStringLiteral("파일 관리자에서 보기"), "folder", this,
               hooks_.reveal ? std::function<void()>([this] { hooks_.reveal(photo_.jpgURL); }) : std::function<void()>());
    addOpenWithMenu();
    addSeparator();

    addCommand(this, QStringLiteral("목록에서 제거"), "eye.slash", this, [this] {
        store_.photosToRemove = targets();
        store_.showDeleteConfirm = true;
    });
    QAction* trash = addCommand(this, QStringLiteral("휴지통으로 이동"), nullptr, this,
                                hooks_.moveToTrash
                                    ? std::function<void()>([this] {
                                          // Selected folders never go to the Trash along with the photos.
                                          hooks_.moveToTrash(store_, PhotoContextMenu::photosAmong(store_, targets()));
                                      })
                                    : std::function<void()>());
    Icons::setMenuSymbol(trash, QStringLiteral("trash"), true);
}

void PhotoContextMenuView::addOpenWithMenu() {
    QMenu* openWith = addSubmenu(this, QStringLiteral("연결 프로그램으로 열기"), "arrow.up.forward.app");
    // Only the clicked photo's primary file is ever opened here.
    const QString file = photo_.jpgURL;
    addCommand(openWith, QStringLiteral("기본 앱으로 열기"), "app", this,
               hooks_.openDefault ? std::function<void()>([this, file] { hooks_.openDefault(file); })
                                  : std::function<void()>());
    openWith->addSeparator();
    if (hooks_.applications && hooks_.openWith) {
        // The desktop's application entries are read when the submenu opens, not on every
        // right click.
        QAction* before = openWith->addSeparator();
        connect(openWith, &QMenu::aboutToShow, this, [this, openWith, before, file, listed = false]() mutable {
            if (listed) return;
            listed = true;
            for (const OpenWith::Application& app : hooks_.applications(file)) {
                auto* a = new QAction(applicationIcon(app), app.name, openWith);
                connect(a, &QAction::triggered, this, [this, app, file] { hooks_.openWith(app, file); });
                openWith->insertAction(before, a);
            }
        });
    }
    addCommand(openWith, QStringLiteral("기타 프로그램 선택..."), "ellipsis.circle", this,
               hooks_.chooseApplication && hooks_.openWith ? std::function<void()>([this, file] {
                   const auto chosen = hooks_.chooseApplication();
                   if (!chosen) return;
                   if (const auto app = OpenWith::applicationFromPath(*chosen)) hooks_.openWith(*app, file);
               })
                                                           : std::function<void()>());
}

void PhotoContextMenuView::moveToNewFolder() {
    const auto typed = hooks_.askFolderName();
    if (!typed) return;
    const auto name = safeFolderName(*typed);
    const auto folder = store_.folderURL.get();
    if (!name || !folder) return;
    const QString dest = QDir(*folder).filePath(*name);
    QDir().mkpath(dest);  // an existing folder of that name simply receives the files
    const QStringList files = collectFileURLs(store_, targets());
    if (!files.isEmpty()) hooks_.moveToFolder(store_, files, dest);
}

QSet<QUuid> PhotoContextMenuView::targets() const { return targetIDs(store_, photo_.id); }
