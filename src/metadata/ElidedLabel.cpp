#include "metadata/ElidedLabel.h"

#include "metadata/ToolTheme.h"

#include <algorithm>

namespace ToolTheme {

ElidedLabel::ElidedLabel(const QString& full, const QFont& font, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(full);
}

void ElidedLabel::setFullText(const QString& full) {
    full_ = full;
    setToolTip(plainToolTip(full));
    setText(full);
    // Before its first layout the label has no width of its own: it shortens when it gets one.
    if (testAttribute(Qt::WA_Resized)) elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    if (shown != text()) setText(shown);
}

}  // namespace ToolTheme
