#pragma once

#include <QDialog>

class UpdateService;

// The sheet that announces a newer release: both versions, the notes as plain text, and
// "다운로드" (opens the release page), "나중에" and "이 버전 건너뛰기".
class UpdateView : public QDialog {
    Q_OBJECT
public:
    explicit UpdateView(UpdateService& service, QWidget* parent = nullptr);
};
