#include "selection/KeepMarksDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace KeepMarksDialog {

RatingOperations::Existing ask(QWidget* parent, const QString& title, int count) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("keepMarksQuestion"));
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("이미 표시한 사진 %1장의 별점·라벨·픽이 바뀝니다").arg(count));
    box.setInformativeText(QStringLiteral("‘내 표시 유지’는 비어 있는 표시만 채웁니다. 어느 쪽이든 Ctrl+Z로 한 번에 되돌릴 수 있습니다."));
    QPushButton* keep = box.addButton(QStringLiteral("내 표시 유지"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("모두 바꾸기"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == keep || !box.clickedButton() ? RatingOperations::Existing::keep
                                                                : RatingOperations::Existing::replace;
}

} // namespace KeepMarksDialog
