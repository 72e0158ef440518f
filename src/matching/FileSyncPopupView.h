#pragma once

#include <QDialog>

// The "파일 연동하기" popup of the start screen: import of a selection exchange file into a
// chosen folder, or the JPG/RAW match copy. It only asks which; the start screen runs the tool.
class FileSyncPopupView : public QDialog {
    Q_OBJECT
public:
    explicit FileSyncPopupView(QWidget* parent = nullptr);

signals:
    void importRequested();
    void matchCopyRequested();
};
