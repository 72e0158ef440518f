#include "matching/DisabledGuide.h"

#include <QMessageBox>
#include <QPushButton>

namespace DisabledGuide {

QString compareDisabledText(int currentCount) {
    return QStringLiteral("2~4장의 사진을 선택해야 비교할 수 있습니다.\n현재 ") + QString::number(currentCount) +
           QStringLiteral("장 선택됨.\n\nCtrl+클릭으로 여러 장을 선택하세요.");
}

void showCompareDisabled(QWidget* parent, int currentCount) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("compareDisabledNotice"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("비교 보기"));
    box.setText(QStringLiteral("비교 보기"));
    box.setInformativeText(compareDisabledText(currentCount));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.exec();
}

}  // namespace DisabledGuide
