#pragma once

#include <QDialog>
#include <QUrl>

class QLineEdit;
class QPushButton;

// Shown when a sign-in could not open a browser: the address to open by hand, a button that
// copies it, and one that ends the sign-in. It goes by itself once the sign-in has ended.
class SignInAddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignInAddressDialog(const QUrl& address, QWidget* parent = nullptr);

    QLineEdit* addressField() const { return address_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Installs the dialog as the sign-in's fallback, shown over `owner`.
    static void install(QWidget* owner);

private:
    QLineEdit* address_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
