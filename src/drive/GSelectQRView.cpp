#include "drive/GSelectQRView.h"

#include "drive/QRCode.h"
#include "model/Icons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

GSelectQRView::GSelectQRView(QString link, int count, QString folderName, std::optional<QString> viewerLink, QWidget* parent)
    : QFrame(parent), link_(std::move(link)), count_(count), folderName_(std::move(folderName)),
      viewerLink_(std::move(viewerLink)) {
    setObjectName(QStringLiteral("gSelectQRView"));
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* letter = new QLabel(QStringLiteral("<span style='color:#0a84ff;font-weight:900;font-size:17px'>G</span>"), this);
    auto* cloud = new QLabel(this);
    cloud->setObjectName(QStringLiteral("titleSymbol"));
    Icons::setPixmap(cloud, QStringLiteral("cloud.fill"), Icons::themed(QColor(0x30, 0xd1, 0x58)), 15);
    auto* title = new QLabel(QStringLiteral("<b>G셀렉 공유</b>"), this);
    titleRow->addStretch();
    titleRow->addWidget(letter);
    titleRow->addWidget(cloud);
    titleRow->addWidget(title);
    titleRow->addStretch();
    column->addLayout(titleRow);

    if (viewerLink_) {
        auto* segments = new QWidget(this);
        segments->setFixedWidth(200);
        auto* row = new QHBoxLayout(segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        viewerSegment_ = new QPushButton(QStringLiteral("고객 셀렉"), segments);
        folderSegment_ = new QPushButton(QStringLiteral("Drive 폴더"), segments);
        auto* group = new QButtonGroup(segments);
        for (QPushButton* b : {viewerSegment_, folderSegment_}) {
            b->setCheckable(true);
            b->setStyleSheet(QStringLiteral("QPushButton{padding:3px;}QPushButton:checked{background:palette(highlight);color:white;border:1px solid palette(highlight);border-radius:4px;}"));
            group->addButton(b);
            row->addWidget(b);
        }
        viewerSegment_->setChecked(true);
        connect(viewerSegment_, &QPushButton::clicked, this, [this] { setShowViewer(true); });
        connect(folderSegment_, &QPushButton::clicked, this, [this] { setShowViewer(false); });
        column->addWidget(segments, 0, Qt::AlignHCenter);
    }

    qrLabel_ = new QLabel(this);
    qrLabel_->setObjectName(QStringLiteral("qrImage"));
    qrLabel_->setFixedSize(200, 200);
    qrLabel_->setScaledContents(false);
    qrLabel_->setStyleSheet(QStringLiteral("background:white;border-radius:8px;"));
    column->addWidget(qrLabel_, 0, Qt::AlignHCenter);

    auto* name = new QLabel(folderName_, this);
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    auto* counter = new QLabel(QStringLiteral("%1장 업로드됨").arg(count_), this);
    counter->setObjectName(QStringLiteral("countLine"));
    counter->setAlignment(Qt::AlignCenter);
    counter->setStyleSheet(QStringLiteral("color:gray;font-size:12px;"));
    column->addWidget(name);
    column->addWidget(counter);

    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(8, 0, 8, 0);
    linkLabel_ = new QLabel(this);
    linkLabel_->setObjectName(QStringLiteral("linkText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    linkLabel_->setFont(mono);
    linkLabel_->setStyleSheet(QStringLiteral("color:gray;"));
    // The row's width decides the label's, never the link's length.
    linkLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    linkLabel_->setMinimumHeight(linkLabel_->fontMetrics().height());
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("copyLink"));
    copy->setIcon(Icons::icon(QStringLiteral("doc.on.doc"), Icons::themed(QColor(160, 160, 160)), 11));
    copy->setAutoRaise(true);
    copy->setToolTip(QStringLiteral("링크 복사"));
    connect(copy, &QToolButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(displayedLink());
    });
    linkRow->addWidget(linkLabel_, 1);
    linkRow->addWidget(copy);
    column->addLayout(linkRow);

    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setAlignment(Qt::AlignCenter);
    column->addWidget(explanation_);
    updateQR();
}

QString GSelectQRView::displayedLink() const { return showViewer_ && viewerLink_ ? *viewerLink_ : link_; }

void GSelectQRView::setShowViewer(bool viewer) {
    if (showViewer_ == viewer) return;
    showViewer_ = viewer;
    if (viewerSegment_) (viewer ? viewerSegment_ : folderSegment_)->setChecked(true);
    updateQR();
}

void GSelectQRView::updateQR() {
    const QString target = displayedLink();
    const bool viewer = showViewer_ && viewerLink_.has_value();
    linkLabel_->setToolTip(target);
    layout()->activate();
    elideLink();
    explanation_->setText(viewer ? QStringLiteral("고객이 QR 스캔 → 사진 셀렉 → 완료\n결과가 Google Drive에 자동 저장됩니다")
                                 : QStringLiteral("클라이언트 폰으로 QR 스캔하면\nGoogle Drive 폴더를 바로 확인할 수 있습니다"));
    explanation_->setStyleSheet(viewer ? QStringLiteral("color:#30d158;font-size:11px;") : QStringLiteral("color:gray;font-size:11px;"));
    if (target == cachedQRLink_) return;
    cachedQRLink_ = target;
    cachedQRImage_ = QRCode::generate(target, 10);
    ++generations_;
    qrLabel_->setVisible(!cachedQRImage_.isNull());
    if (!cachedQRImage_.isNull())
        qrLabel_->setPixmap(QPixmap::fromImage(cachedQRImage_.scaled(200, 200, Qt::KeepAspectRatio, Qt::FastTransformation)));
}

void GSelectQRView::elideLink() {
    linkLabel_->setText(linkLabel_->fontMetrics().elidedText(displayedLink(), Qt::ElideMiddle, linkLabel_->contentsRect().width()));
}

void GSelectQRView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elideLink();
}

GSelectQRView* GSelectQRView::popUp(QWidget* anchor, QString link, int count, QString folderName,
                                    std::optional<QString> viewerLink) {
    auto* view = new GSelectQRView(std::move(link), count, std::move(folderName), std::move(viewerLink), anchor);
    view->setWindowFlag(Qt::Popup);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setFrameShape(QFrame::StyledPanel);
    view->adjustSize();
    if (anchor) view->move(anchor->mapToGlobal(QPoint(anchor->width() - view->width(), anchor->height() + 4)));
    view->show();
    return view;
}
