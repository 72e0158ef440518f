#include "platform/FittedSize.h"

QSize fittedSize(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty()) return {};
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
