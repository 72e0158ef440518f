#include "drive/SignInAddressDialog.h"

#include "drive/GoogleDriveService.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

SignInAddressDialog::SignInAddressDialog(const QUrl& address, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("signInAddressDialog"));
    setWindowTitle(QStringLiteral("Google 로그인"));
    setMinimumWidth(480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("브라우저를 열 수 없습니다"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 1);
    title->setFont(f);
    col->addWidget(title);
    auto* how = new QLabel(QStringLiteral("아래 주소를 복사해 브라우저에서 열고 로그인하세요. "
                                          "로그인을 마치면 이 창은 저절로 닫힙니다."),
                           this);
    how->setWordWrap(true);
    col->addWidget(how);
    address_ = new QLineEdit(address.toString(QUrl::FullyEncoded), this);
    address_->setObjectName(QStringLiteral("signInAddress"));
    address_->setReadOnly(true);
    address_->setCursorPosition(0);
    col->addWidget(address_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("로그인 취소"), this);
    cancel_->setObjectName(QStringLiteral("cancelSignIn"));
    copy_ = new QPushButton(QStringLiteral("주소 복사"), this);
    copy_->setObjectName(QStringLiteral("copyAddress"));
    copy_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(copy_);
    col->addLayout(buttons);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(address_->text());
        address_->selectAll();
        copy_->setText(QStringLiteral("복사됨"));
    });
    // Ending the sign-in takes this dialog away (see install()).
    connect(cancel_, &QPushButton::clicked, this, [] { GoogleDriveService::cancelOAuthLogin(); });
    connect(this, &QDialog::rejected, this, [] { GoogleDriveService::cancelOAuthLogin(); });
}

void SignInAddressDialog::install(QWidget* owner) {
    GoogleDriveService::setBrowserFallback([owner = QPointer<QWidget>(owner)](const QUrl& address) -> std::function<void()> {
        auto* dialog = new SignInAddressDialog(address, owner ? owner.data() : QApplication::activeWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->raise();
        QPointer<SignInAddressDialog> shown(dialog);
        return [shown] {
            if (!shown) return;
            // Closed without counting as the person's cancel: the sign-in has already ended.
            shown->blockSignals(true);
            QTimer::singleShot(0, shown, &QWidget::close);
        };
    });
}
