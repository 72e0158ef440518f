#include "model/SheetDivider.h"

#include <QFrame>

QFrame* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(142,142,147,80);"));
    return line;
}
