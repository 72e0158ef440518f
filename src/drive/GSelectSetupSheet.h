#pragma once

#include "drive/GSelectService.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The sheet that starts a G-Select session: Drive connection (sign in, disconnect), the folder
// name (a fresh default each time), which files to upload, and the G key how-to. It keeps nothing.
class GSelectSetupSheet : public QDialog {
    Q_OBJECT
public:
    explicit GSelectSetupSheet(GSelectService& service, QWidget* parent = nullptr);

    // "Korvanel_<yyyyMMdd_HHmm>" of this moment, in the user's locale and time zone.
    static QString defaultFolderName();

    GSelectUploadType uploadType() const { return uploadType_; }
    // "G셀렉 시작": the typed name as it stands, or the default of this moment when empty.
    void start();
    // "로그아웃": asks, then disconnects.
    void requestLogout();
    // Answers the disconnect question (the default asks in a message box).
    std::function<bool()> confirmLogout;

private:
    void refresh();

    GSelectService& service_;
    GSelectUploadType uploadType_ = GSelectUploadType::both;
    QLabel* loginMark_ = nullptr;
    QLabel* loginText_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QPushButton* logoutButton_ = nullptr;
    QWidget* permissions_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QPushButton* startButton_ = nullptr;
};
