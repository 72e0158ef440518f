#include "app/DualViewerView.h"

#include "model/Icons.h"
#include "app/ShellTheme.h"
#include "input/KeyCaptureView.h"
#include "store/PhotoStore.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

DualViewerView::DualViewerView(PhotoStore& store, const ShellSlots& views, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      store_(store) {
    setWindowTitle(QStringLiteral("Korvanel 뷰어"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (views.dualViewerContent) {
        content_ = views.dualViewerContent(store_, this);
        col->addWidget(content_, 1);
    }
    // Without a focused photo (or on a folder row) the window says what to do instead.
    placeholder_ = new QWidget(this);
    auto* inner = new QVBoxLayout(placeholder_);
    inner->addStretch(1);
    fallbackIcon_ = new QLabel(placeholder_);
    fallbackIcon_->setAlignment(Qt::AlignCenter);
    fallbackIcon_->setPixmap(Icons::pixmap(QStringLiteral("display.2"), QColor(142, 142, 147), 48, devicePixelRatioF()));
    inner->addWidget(fallbackIcon_);
    fallback_ = new QLabel(placeholder_);
    fallback_->setAlignment(Qt::AlignCenter);
    fallback_->setTextFormat(Qt::PlainText);
    fallback_->setFont(ShellTheme::font(16));
    fallback_->setStyleSheet(QStringLiteral("color: rgb(142,142,147);"));
    inner->addWidget(fallback_);
    inner->addStretch(1);
    col->addWidget(placeholder_, 1);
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

void DualViewerView::refresh() {
    const std::optional<PhotoItem> photo = store_.selectedPhoto();
    const bool hasPhoto = photo && !photo->isFolder && !photo->isParentFolder;
    if (content_) {
        content_->setVisible(hasPhoto);
        placeholder_->setVisible(!hasPhoto);
        fallback_->setText(hasPhoto ? QString() : QStringLiteral("메인 뷰어에서 사진을 선택하세요"));
        return;
    }
    if (!hasPhoto) {
        fallbackIcon_->show();
        fallback_->setText(QStringLiteral("메인 뷰어에서 사진을 선택하세요"));
    } else {
        // Without a preview view the stand-in names the focused photo.
        fallbackIcon_->hide();
        fallback_->setText(QFileInfo(photo->jpgURL).fileName());
    }
}

void DualViewerView::keyPressEvent(QKeyEvent* e) {
    if (KeyCaptureView::dispatch(keyTarget_, *e, KeyBindings::View::dualViewer)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DualViewerView::keyReleaseEvent(QKeyEvent* e) {
    KeyCaptureView::dispatchRelease(keyTarget_, *e);
    QWidget::keyReleaseEvent(e);
}

void DualViewerView::closeEvent(QCloseEvent* e) {
    emit closing();
    QWidget::closeEvent(e);
}
