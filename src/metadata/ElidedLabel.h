#pragma once

#include <QLabel>

namespace ToolTheme {

// One line that shortens its text in the middle to fit its width, keeping the whole text for the
// tool tip (and for selecting and copying where the label allows it).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& full, const QFont& font, QWidget* parent = nullptr);
    void setFullText(const QString& full);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

}  // namespace ToolTheme
