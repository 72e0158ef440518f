#include "drive/GSelectButton.h"

#include "drive/GSelectQRView.h"
#include "model/Icons.h"
#include "model/AppTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

namespace {

QToolButton* small(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(Icons::icon(symbol, Icons::themed(QColor(255, 255, 255, 204)), 10));
    b->setIconSize(QSize(10, 10));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton{padding:4px;background:rgba(255,255,255,0.10);border-radius:4px;font-size:10pt;}"));
    return b;
}

const QString spinnerFrames[] = {QStringLiteral("◐"), QStringLiteral("◓"), QStringLiteral("◑"), QStringLiteral("◒")};

}  // namespace

GSelectButton::GSelectButton(GSelectService& service, QWidget* parent) : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("gSelectButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    idle_ = new QToolButton(this);
    idle_->setObjectName(QStringLiteral("gSelectIdle"));
    idle_->setText(QStringLiteral("G"));
    idle_->setIcon(Icons::icon(QStringLiteral("cloud.fill"), Icons::themed(QColor(48, 209, 88)), 10));
    idle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    idle_->setLayoutDirection(Qt::RightToLeft);  // the cloud after the letter
    idle_->setToolTip(QStringLiteral("G셀렉 시작 - G키로 사진 선택 시 Google Drive에 즉시 업로드"));
    AppTheme::followAppearance(idle_, [button = idle_] {
        button->setStyleSheet(QStringLiteral("QToolButton{color:%1;font-weight:900;font-size:13pt;padding:4px 8px;"
                                             "background:rgba(10,132,255,0.08);border-radius:5px;border:none;}")
                                  .arg(AppTheme::readable(AppTheme::accent()).name()));
    });
    connect(idle_, &QToolButton::clicked, this, [this] { service_.requestStartSession(); });

    session_ = new QToolButton(this);
    session_->setObjectName(QStringLiteral("gSelectSession"));
    session_->setStyleSheet(QStringLiteral("QToolButton{color:white;font-weight:bold;font-size:10pt;padding:4px 8px;border:none;"
                                           "border-radius:5px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
                                           "stop:0 %1,stop:1 %2);}")
                                .arg(AppTheme::underWhite(QColor(10, 132, 255)).name(), AppTheme::underWhite(QColor(48, 209, 88)).name()));
    connect(session_, &QToolButton::clicked, this, [this] { service_.endSession(); });
    // The label: a green dot (a spinner while a photo uploads), "G", the cloud and the counter.
    auto* parts = new QHBoxLayout(session_);
    parts->setContentsMargins(8, 4, 8, 4);
    parts->setSpacing(4);
    const auto part = [this](const QString& name, int points, int weight) {
        auto* label = new QLabel(session_);
        label->setObjectName(name);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QStringLiteral("color:white;background:transparent;font-size:%1pt;font-weight:%2;")
                                 .arg(points)
                                 .arg(weight));
        return label;
    };
    mark_ = part(QStringLiteral("gSelectMark"), 7, 400);
    mark_->setFixedSize(10, 10);
    mark_->setAlignment(Qt::AlignCenter);
    letter_ = part(QStringLiteral("gSelectLetter"), 12, 900);
    letter_->setText(QStringLiteral("G"));
    cloud_ = part(QStringLiteral("gSelectCloud"), 9, 400);
    cloud_->setProperty("symbol", QStringLiteral("cloud.fill"));
    cloud_->setPixmap(Icons::pixmap(QStringLiteral("cloud.fill"), Qt::white, 12, devicePixelRatioF()));
    counter_ = part(QStringLiteral("gSelectCounter"), 10, 700);
    for (QLabel* label : {mark_, letter_, cloud_, counter_}) parts->addWidget(label, 0, Qt::AlignVCenter);

    copy_ = small(QStringLiteral("doc.on.doc"), QStringLiteral("공유 링크 복사"), this);
    copy_->setObjectName(QStringLiteral("gSelectCopy"));
    connect(copy_, &QToolButton::clicked, this, &GSelectButton::copyLink);

    qr_ = small(QStringLiteral("qrcode"), QStringLiteral("QR 코드 표시 - 클라이언트 폰으로 스캔"), this);
    qr_->setObjectName(QStringLiteral("gSelectQR"));
    connect(qr_, &QToolButton::clicked, this, [this] {
        const auto link = service_.shareLink();
        if (!link) return;
        if (qrView_) qrView_->close();
        qrView_ = GSelectQRView::popUp(qr_, *link, int(service_.gSelectedIDs().size()), service_.sessionFolderName(),
                                       service_.viewerLink());
    });

    share_ = small(QStringLiteral("square.and.arrow.up"), QStringLiteral("링크 공유"), this);
    share_->setObjectName(QStringLiteral("gSelectShare"));
    share_->setPopupMode(QToolButton::InstantPopup);
    shareMenu_ = new QMenu(share_);
    shareMenu_->addAction(QStringLiteral("링크 복사"), this, &GSelectButton::copyLink);
    shareMenu_->addAction(QStringLiteral("메일로 보내기"), this, [this] {
        const auto link = service_.shareLink();
        if (!link) return;
        QUrl mail(QStringLiteral("mailto:"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(service_.sessionFolderName())));
        q.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(*link)));
        mail.setQuery(q);
        QDesktopServices::openUrl(mail);
    });
    shareMenu_->addAction(QStringLiteral("브라우저에서 열기"), this, [this] {
        if (const auto link = service_.shareLink()) QDesktopServices::openUrl(QUrl(*link));
    });
    share_->setMenu(shareMenu_);

    for (QToolButton* b : {idle_, session_, copy_, qr_, share_}) row->addWidget(b);

    spinner_ = new QTimer(this);
    spinner_->setInterval(120);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerFrame_ = (spinnerFrame_ + 1) % 4;
        refresh();
    });
    connect(&service_, &GSelectService::changed, this, &GSelectButton::refresh);
    refresh();
}

QString GSelectButton::counterText() const {
    QString text = QStringLiteral("%1/%2").arg(service_.uploadedCount()).arg(service_.gSelectedIDs().size());
    if (service_.failedCount() >= 1) text += QStringLiteral(" ⚠️%1").arg(service_.failedCount());
    return text;
}

void GSelectButton::copyLink() {
    const auto link = service_.shareLink();
    if (!link) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*link);
    linkCopied_ = true;
    refresh();
    QTimer::singleShot(1500, this, [this] {
        linkCopied_ = false;
        refresh();
    });
}

void GSelectButton::refresh() {
    const bool active = service_.isActive();
    const bool hasLink = active && service_.shareLink().has_value();
    idle_->setVisible(!active);
    session_->setVisible(active);
    copy_->setVisible(hasLink);
    qr_->setVisible(hasLink);
    share_->setVisible(hasLink);
    const bool uploading = active && service_.currentlyUploading().has_value();
    if (uploading && !spinner_->isActive()) spinner_->start();
    if (!uploading && spinner_->isActive()) spinner_->stop();
    mark_->setProperty("symbol", uploading ? QStringLiteral("spinner") : QStringLiteral("dot"));
    if (uploading)
        mark_->setText(spinnerFrames[spinnerFrame_]);
    else
        mark_->setPixmap(Icons::dot(QColor(48, 209, 88), 6, devicePixelRatioF()));
    counter_->setText(counterText());
    session_->setToolTip(QStringLiteral("G셀렉: %1/%2장 업로드 완료 | 클릭하여 종료")
                             .arg(service_.uploadedCount())
                             .arg(service_.gSelectedIDs().size()));
    copy_->setIcon(linkCopied_ ? Icons::icon(QStringLiteral("checkmark"), Icons::themed(QColor(48, 209, 88)), 10)
                               : Icons::icon(QStringLiteral("doc.on.doc"), Icons::themed(QColor(255, 255, 255, 204)), 10));
}
