#include "selection/SelectionBackupImportDialog.h"

#include "model/MarksKey.h"
#include "platform/DataFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace SelectionBackupImport {

namespace {

// A selection backup is a small file; anything much larger is not one.
const qint64 maxBackupFileSize = DataFile::maxBytes(DataFile::Kind::selectionFile);

// A cancelled panel says so, so that its observer does not report a failure to the user.
void postFailure(bool cancelled = false) {
    NotificationCenter::defaultCenter().post(QStringLiteral("ImportSelectionBackupFailed"), {},
                                             cancelled ? QVariantMap{{QStringLiteral("cancelled"), true}} : QVariantMap{});
}

template <typename V>
QVariantMap toVariantMap(const QMap<QString, V>& map) {
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

} // namespace

QString informativeText(const SelectionBackupFile::Document& d) {
    return QStringLiteral("원본 폴더: ") + d.folder + QStringLiteral("\n\n별점 %1개 / SP %2개 / 컬러 %3개\n\n")
                                                     .arg(d.marks.ratings.size())
                                                     .arg(d.marks.spPicks.size())
                                                     .arg(d.marks.colorLabels.size()) +
           QStringLiteral("현재 열린 폴더의 사진과 파일명이 일치하면 적용됩니다.");
}

QVariantMap userInfo(const SelectionBackupFile::Marks& marks) {
    return {{QStringLiteral("ratings"), toVariantMap(marks.ratings)},
            {QStringLiteral("spPicks"), toVariantMap(marks.spPicks)},
            {QStringLiteral("colorLabels"), toVariantMap(marks.colorLabels)}};
}

bool importFile(const std::optional<QString>& path, const std::function<bool(const QString&)>& confirm) {
    if (!path || path->isEmpty()) {
        postFailure(true);
        return false;
    }
    const DataFile::Contents file = DataFile::read(*path, maxBackupFileSize);
    if (!file) {
        postFailure();
        return false;
    }
    const auto document = SelectionBackupFile::parse(file.bytes);
    // A damaged file that still holds entries is offered with what could be read.
    if (!document || (!document->complete && document->marks.isEmpty())) {
        postFailure();
        return false;
    }
    if (!confirm || !confirm(informativeText(*document))) return false;
    NotificationCenter::defaultCenter().post(QStringLiteral("ApplyImportedSelection"), {}, userInfo(document->marks));
    return true;
}

bool importSelectionBackup(QWidget* parent) {
    QFileDialog panel(parent, QStringLiteral(".korvanel_selection.json 파일 선택"),
                      PhotoStore::dialogStartFolder(UserDefaults::standard()));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(QStringLiteral("JSON (*.json)"));
    panel.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::optional<QString> path;
    if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty()) path = panel.selectedFiles().first();
    return importFile(path, [parent](const QString& text) {
        QMessageBox alert(parent);
        alert.setText(QStringLiteral("셀렉 백업 가져오기"));
        alert.setInformativeText(text);
        QPushButton* apply = alert.addButton(QStringLiteral("적용"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        alert.exec();
        return alert.clickedButton() == apply;
    });
}

std::optional<QHash<QUuid, RatingOperations::Mark>> marksOf(const PhotoStore& store, const QVariantMap& userInfo) {
    const QVariant ratingsValue = userInfo.value(QStringLiteral("ratings"));
    const QVariant picksValue = userInfo.value(QStringLiteral("spPicks"));
    const QVariant labelsValue = userInfo.value(QStringLiteral("colorLabels"));
    if (ratingsValue.typeId() != QMetaType::QVariantMap || picksValue.typeId() != QMetaType::QVariantMap ||
        labelsValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap ratings = ratingsValue.toMap();
    const QVariantMap picks = picksValue.toMap();
    const QVariantMap labels = labelsValue.toMap();

    QHash<QUuid, RatingOperations::Mark> marks;
    const QList<PhotoItem>& list = store.photos.get();
    const MarksKey::Photos keys(list);
    for (const PhotoItem& item : list) {
        // Folder rows carry no marks: nothing would ever save them.
        if (item.isFolder || item.isParentFolder) continue;
        const QString base = keys.storedKey(item, [&](const QString& k) {
            return ratings.contains(k) || picks.contains(k) || labels.contains(k);
        });
        RatingOperations::Mark m;
        const auto rating = ratings.constFind(base);
        if (rating != ratings.constEnd() && rating->canConvert<int>()) m.rating = std::clamp(rating->toInt(), 0, 5);
        const auto pick = picks.constFind(base);
        if (pick != picks.constEnd() && pick->typeId() == QMetaType::Bool && pick->toBool()) m.pick = true;
        const auto label = labels.constFind(base);
        if (label != labels.constEnd())
            if (const auto parsed = fromRaw<ColorLabel>(label->toString())) m.label = *parsed;
        if (m.rating || m.pick || m.label) marks.insert(item.id, m);
    }
    return marks;
}

void applyPostedSelections(PhotoStore& store, AskExisting ask) {
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ApplyImportedSelection"), Delivery::MainThread,
        [guard = QPointer<PhotoStore>(&store), ask = std::move(ask)](const Notification& n) {
            if (!guard) return;
            const auto marks = marksOf(*guard, n.userInfo);
            if (!marks) return;
            RatingOperations::Existing existing = RatingOperations::Existing::keep;
            if (const int replaced = int(RatingOperations::marksReplaced(*guard, *marks).size()); replaced > 0 && ask)
                existing = ask(replaced);
            // The question waits in a loop of its own, where the list may be read again or go.
            if (!guard) return;
            if (const auto now = marksOf(*guard, n.userInfo))
                RatingOperations::applyMarks(*guard, QStringLiteral("셀렉 백업 가져오기"), *now, existing);
        },
        &store);
}

} // namespace SelectionBackupImport
