#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "Korvanel 정보": name, version, the changelog, and handing the day's log to the user (Drive
// upload, e-mail attachment, saved file). It says what is sent and lets the user read it first.
class AboutView : public QDialog {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    void sendLog();
    void sendLogByEmail();
    void saveLogToFile();

    bool resultSuccess() const { return success_; }
    QPushButton* uploadButton() const { return upload_; }

    // The mail program (tests use a stand-in).
    QString mailProgram = QStringLiteral("xdg-email");
    static constexpr const char* websiteKey = "websiteURL";

signals:
    void resultChanged();

private:
    void showResult(bool ok, const QString& text);

    QLabel* result_ = nullptr;
    QPushButton* upload_ = nullptr;
    bool sending_ = false;
    bool success_ = false;
};
