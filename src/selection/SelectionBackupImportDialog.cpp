#include "selection/SelectionBackupImportDialog.h"

#include "platform/DataFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QFileDialog>
#include <QMessageBox>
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

} // namespace SelectionBackupImport
