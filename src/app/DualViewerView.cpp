#include "app/DualViewerView.h"

#include "model/Icons.h"
#include "app/ShellTheme.h"
#include "store/PhotoStore.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

DualViewerView::DualViewerView(PhotoStore& store, const ShellSlots& views, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setWindowTitle(QStringLiteral("Korvanel 뷰어"));
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (views.dualViewerContent) {
        content_ = views.dualViewerContent(store_, this);
        col->addWidget(content_);
        return;
    }
    col->addStretch(1);
    fallbackIcon_ = new QLabel(this);
    fallbackIcon_->setAlignment(Qt::AlignCenter);
    fallbackIcon_->setPixmap(Icons::pixmap(QStringLiteral("display.2"), QColor(142, 142, 147), 48, devicePixelRatioF()));
    col->addWidget(fallbackIcon_);
    fallback_ = new QLabel(this);
    fallback_->setAlignment(Qt::AlignCenter);
    fallback_->setFont(ShellTheme::font(16));
    fallback_->setStyleSheet(QStringLiteral("color: rgb(142,142,147);"));
    col->addWidget(fallback_);
    col->addStretch(1);
    connect(&store_, &PhotoStore::selectionChanged, this, &DualViewerView::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &DualViewerView::refresh);
    refresh();
}

QScreen* DualViewerView::chooseScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() >= 2)
        return screens.at(1);
    return QGuiApplication::primaryScreen();
}

QString DualViewerView::placeholderText() const {
    return fallback_ ? fallback_->text() : QString();
}

void DualViewerView::refresh() {
    if (!fallback_)
        return;
    const std::optional<PhotoItem> photo = store_.selectedPhoto();
    if (!photo || photo->isFolder || photo->isParentFolder) {
        fallbackIcon_->show();
        fallback_->setText(QStringLiteral("메인 뷰어에서 사진을 선택하세요"));
    } else {
        // Until the preview view lands, the stand-in names the focused photo.
        fallbackIcon_->hide();
        fallback_->setText(QFileInfo(photo->jpgURL).fileName());
    }
}

void DualViewerView::closeEvent(QCloseEvent* e) {
    emit closing();
    QWidget::closeEvent(e);
}
