#include "input/PhotoContextMenuView.h"

#include "input/FileClipboard.h"
#include "input/PhotoMenuActions.h"
#include "store/PhotoStore.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

using namespace PhotoMenuActions;

PhotoContextMenuView::PhotoContextMenuView(PhotoStore& store, const PhotoItem& photo, Hooks hooks, QWidget* parent)
    : QMenu(parent), store_(store), photo_(photo), hooks_(std::move(hooks)) {
    const int n = int(targets().size());
    if (hooks_.findSimilar) {
        addAction(QStringLiteral("이 사진과 비슷한 사진 찾기"), this, [this] { hooks_.findSimilar(photo_); });
        addSeparator();
    }
    addAction(QStringLiteral("복사  Ctrl+C"), this, [this] { FileClipboard::copySelection(store_); });
    addAction(QStringLiteral("잘라내기  Ctrl+X"), this, [this] { FileClipboard::cutSelection(store_); });
    QAction* paste = addAction(QStringLiteral("붙여넣기  Ctrl+V"), this, [this] {
        if (hooks_.paste) hooks_.paste(store_);
    });
    paste->setEnabled(FileClipboard::hasFiles());
    addSeparator();

    addAction(QStringLiteral("새 폴더로 이동"), this, [this] {
        if (!hooks_.askFolderName || !hooks_.moveToFolder) return;
        const auto typed = hooks_.askFolderName();
        const auto name = typed ? safeFolderName(*typed) : std::nullopt;
        const auto folder = store_.folderURL.get();
        if (!name || !folder) return;
        const QString dest = QDir(*folder).filePath(*name);
        QDir().mkpath(dest);
        hooks_.moveToFolder(collectFileURLs(store_, targets()), dest);
    });
    addSeparator();

    QMenu* ratings = addMenu(QStringLiteral("별점"));
    for (int r = 0; r <= 5; ++r)
        ratings->addAction(r == 0 ? QStringLiteral("별점 없음") : QString(r, QChar(0x2605)), this,
                           [this, r] { applyRating(store_, targets(), r); });

    QMenu* labels = addMenu(QStringLiteral("컬러 라벨"));
    const QList<QPair<ColorLabel, QString>> labelItems{
        {ColorLabel::none, QStringLiteral("라벨 해제")},   {ColorLabel::red, QStringLiteral("빨강 (6)")},
        {ColorLabel::yellow, QStringLiteral("노랑 (7)")}, {ColorLabel::green, QStringLiteral("초록 (8)")},
        {ColorLabel::blue, QStringLiteral("파랑 (9)")},   {ColorLabel::purple, QStringLiteral("보라")}};
    for (const auto& [label, text] : labelItems) {
        QAction* a = labels->addAction(text, this, [this, l = label] { applyColorLabel(store_, targets(), l); });
        if (label != ColorLabel::none && label == photo_.colorLabel) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
    if (hooks_.toggleGSelect)
        addAction(photo_.isGSelected ? QStringLiteral("G셀렉 해제") : QStringLiteral("G셀렉"), this,
                  [this] { hooks_.toggleGSelect(targets()); });
    addSeparator();

    addAction(counted(QStringLiteral("내보내기"), n), this, [this] { store_.showExportSheet = true; });
    addAction(counted(QStringLiteral("RAW → JPG 변환"), n), this, [this] {
        store_.exportOpenAsRawConvert = true;
        store_.showExportSheet = true;
    });
    addSeparator();
    addAction(counted(QStringLiteral("메타데이터 편집"), n), this, [this] {
        store_.metadataEditorMode = targets().size() > 1 ? MetadataEditorMode::batch : MetadataEditorMode::single;
        store_.showMetadataEditor = true;
    });
    addAction(counted(QStringLiteral("이름 변경"), n), this, [this] { store_.showBatchRename = true; });
    if (hooks_.rotate) {
        QMenu* rotate = addMenu(counted(QStringLiteral("회전"), n));
        rotate->addAction(QStringLiteral("90° 시계방향"), this, [this] { hooks_.rotate(targets(), 90); });
        rotate->addAction(QStringLiteral("180°"), this, [this] { hooks_.rotate(targets(), 180); });
        rotate->addAction(QStringLiteral("270° (반시계 90°)"), this, [this] { hooks_.rotate(targets(), 270); });
    }
    addSeparator();

    addAction(QStringLiteral("파일명 복사"), this, [this] {
        const QSet<QUuid> t = targets();
        QGuiApplication::clipboard()->setText(fileNamesText(store_, t));
        store_.showToastMessage(fileNamesToast(int(t.size())));
    });
    if (hooks_.reveal)
        addAction(QStringLiteral("파일 관리자에서 보기"), this, [this] { hooks_.reveal(photo_.jpgURL); });
    if (hooks_.openWith)
        addAction(QStringLiteral("연결 프로그램으로 열기"), this, [this] { hooks_.openWith(photo_.jpgURL); });
    addSeparator();

    addAction(QStringLiteral("목록에서 제거"), this, [this] {
        store_.photosToRemove = targets();
        store_.showDeleteConfirm = true;
    });
    if (hooks_.moveToTrash)
        addAction(QStringLiteral("휴지통으로 이동"), this, [this] { hooks_.moveToTrash(targets()); });
}

QSet<QUuid> PhotoContextMenuView::targets() const { return targetIDs(store_, photo_.id); }
