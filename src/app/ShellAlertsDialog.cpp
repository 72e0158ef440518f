#include "app/ShellAlertsDialog.h"

#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "app/TrashPlan.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ShellAlerts {

namespace {

QMessageBox* makeBox(const QString& title, const QString& message, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    return box;
}

} // namespace

QMessageBox* makeImportResultAlert(const QString& title, const QString& message, QWidget* parent) {
    QMessageBox* box = makeBox(title, message, parent);
    QPushButton* ok = box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

QMessageBox* makeOrganizePrompt(PhotoStore& store, const ShellActions& actions, QWidget* parent) {
    QMessageBox* box = makeBox(QStringLiteral("AI 분류 완료"), ShellTexts::organizeMessage(store.availableAICategories()),
                               parent);
    QPushButton* organize = box->addButton(QStringLiteral("폴더 정리"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("나중에"), QMessageBox::RejectRole);
    box->setDefaultButton(organize);
    box->setEscapeButton(later);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [organize, &actions](QAbstractButton* b) {
        if (b == organize && actions.organizeByAICategory)
            actions.organizeByAICategory();
    });
    return box;
}

QMessageBox* makeUpToDateAlert(const QString& currentVersion, QWidget* parent) {
    QMessageBox* box = makeBox(QStringLiteral("업데이트 확인"), ShellTexts::upToDateMessage(currentVersion), parent);
    QPushButton* ok = box->addButton(QStringLiteral("확인"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

QMessageBox* makeRemoveFromListConfirm(PhotoStore& store, const ShellActions& actions, QWidget* parent) {
    QMessageBox* box = makeBox(QStringLiteral("목록에서 제거"),
                               ShellTexts::removeFromListMessage(int(store.photosToRemove->size())), parent);
    QPushButton* remove = box->addButton(QStringLiteral("제거"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(remove);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&store, &actions, remove](QAbstractButton* b) {
        if (b == remove) {
            if (actions.removeSelectedFromList)
                actions.removeSelectedFromList();
        } else {
            store.photosToRemove = QSet<QUuid>();
        }
    });
    return box;
}

QMessageBox* makeTrashConfirm(PhotoStore& store, const ShellActions& actions, QWidget* parent) {
    QMessageBox* box = makeBox(ShellTexts::trashTitle(), ShellTexts::trashMessage(int(store.pendingDeleteIDs.size())),
                               parent);
    QPushButton* trash = box->addButton(QStringLiteral("휴지통으로 이동"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(trash);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&store, &actions, trash](QAbstractButton* b) {
        if (b == trash)
            runTrashSteps(store, actions);
        else
            store.pendingDeleteIDs.clear();
    });
    return box;
}

void runTrashSteps(PhotoStore& store, const ShellActions& actions) {
    const QSet<QUuid> pending = store.pendingDeleteIDs;
    const QList<PhotoItem>& photos = store.photos();
    const TrashPlan::Plan plan = TrashPlan::make(pending, [&](const QUuid& id) {
        const auto pos = store.photoIndex().constFind(id);
        if (pos == store.photoIndex().constEnd() || *pos < 0 || *pos >= photos.size())
            return TrashPlan::EntryKind::missing;
        const PhotoItem& item = photos.at(*pos);
        if (item.id != id)
            return TrashPlan::EntryKind::missing;
        if (item.isFolder)
            return TrashPlan::EntryKind::folder;
        if (item.isParentFolder)
            return TrashPlan::EntryKind::parentFolder;
        return TrashPlan::EntryKind::photo;
    });
    TrashPlan::run(plan, actions.deleteFolders, actions.deleteOriginalFiles);
    store.pendingDeleteIDs.clear();
}

void requestDeleteOriginal(PhotoStore& store, const QSet<QUuid>& ids, const ShellActions& actions,
                           UserDefaults& defaults) {
    if (ids.isEmpty())
        return;
    store.pendingDeleteIDs = ids;
    std::optional<bool> skip;
    const QVariant stored = defaults.object(QStringLiteral("skipDeleteConfirm"));
    if (stored.typeId() == QMetaType::Bool)
        skip = stored.toBool();
    if (TrashPlan::needsConfirmation(skip)) {
        store.showDeleteOriginalConfirm = true;
        return;
    }
    runTrashSteps(store, actions);
}

} // namespace ShellAlerts

AIClassifyResultSheet::AIClassifyResultSheet(PhotoStore& store, const ShellActions& actions, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("AI 분류 결과"));
    setFixedSize(450, 450);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("AI 분류 결과"), this);
    title->setFont(ShellTheme::font(15, QFont::Bold));
    col->addWidget(title);
    auto* text = new QPlainTextEdit(store.aiClassifyResultMessage(), this);
    text->setReadOnly(true);
    text->setMaximumHeight(350);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    text->setFont(mono);
    col->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    close_ = new QPushButton(QStringLiteral("닫기"), this);
    row->addWidget(close_);
    row->addStretch(1);
    connect(close_, &QPushButton::clicked, this, [this, &store] {
        store.showAIClassifyResult = false;
        reject();
    });
    if (!store.aiClassifyErrors->isEmpty()) {
        retry_ = new QPushButton(QStringLiteral("실패 항목 재시도"), this);
        retry_->setDefault(true);
        row->addWidget(retry_);
        connect(retry_, &QPushButton::clicked, this, [this, &store, &actions] {
            store.showAIClassifyResult = false;
            reject();
            if (actions.runAIClassification)
                actions.runAIClassification(std::nullopt, false);
        });
    }
    col->addLayout(row);
}
