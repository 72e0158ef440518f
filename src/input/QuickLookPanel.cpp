#include "input/QuickLookPanel.h"

#include "input/KeyCaptureView.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QPointer<QuickLookPanel>& sharedPanel() {
    static QPointer<QuickLookPanel> panel;
    return panel;
}

} // namespace

QuickLookPanel::QuickLookPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("QuickLookPanel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(800, 600);

    pages_ = new QStackedWidget(this);
    preview_ = new PhotoPreviewView(std::nullopt, true, nullptr, pages_);
    pages_->addWidget(preview_);

    folderPage_ = new QWidget(pages_);
    auto* folderLayout = new QVBoxLayout(folderPage_);
    folderIcon_ = new QLabel(folderPage_);
    folderIcon_->setAlignment(Qt::AlignCenter);
    folderName_ = new QLabel(folderPage_);
    folderName_->setAlignment(Qt::AlignCenter);
    folderName_->setTextInteractionFlags(Qt::NoTextInteraction);
    folderLayout->addStretch();
    folderLayout->addWidget(folderIcon_);
    folderLayout->addWidget(folderName_);
    folderLayout->addStretch();
    pages_->addWidget(folderPage_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

QuickLookPanel* QuickLookPanel::instance() { return sharedPanel().data(); }


void QuickLookPanel::toggle(PhotoStore& store, QWidget* anchor) {
    const std::optional<PhotoItem> focus = store.selectedPhoto();
    if (!focus) return;

    QWidget* owner = anchor ? anchor->window() : nullptr;
    QPointer<QuickLookPanel>& panel = sharedPanel();
    if (!panel) {
        panel = new QuickLookPanel(owner);
        // A panel without an owner window goes with the application.
        if (!owner) QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    } else if (!panel->isVisible() && owner && panel->parentWidget() != owner) {
        panel->setParent(owner, panel->windowFlags());
    }
    panel->currentURL_ = focus->jpgURL;

    if (panel->isVisible()) {
        panel->hideAndGiveBackKeys();
        return;
    }
    panel->anchor_ = anchor;
    if (panel->store_ != &store) {
        if (panel->store_) panel->store_->disconnect(panel);
        panel->store_ = &store;
        connect(&store, &PhotoStore::selectionChanged, panel, &QuickLookPanel::followFocus);
        connect(&store, &PhotoStore::listChanged, panel, &QuickLookPanel::followFocus);
    }
    if (owner) {
        const QRect frame = owner->frameGeometry();
        panel->move(frame.center() - QPoint(panel->width() / 2, panel->height() / 2));
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    panel->reloadData();
}

void QuickLookPanel::close() {
    if (QuickLookPanel* panel = sharedPanel().data(); panel && panel->isVisible()) panel->hideAndGiveBackKeys();
}

void QuickLookPanel::hideAndGiveBackKeys() {
    hide();
    if (anchor_) {
        anchor_->activateWindow();
        anchor_->setFocus(Qt::OtherFocusReason);
    }
}

void QuickLookPanel::followFocus() {
    if (!isVisible() || !store_) return;
    const std::optional<PhotoItem> focus = store_->selectedPhoto();
    if (!focus || (currentURL_ && *currentURL_ == focus->jpgURL)) return;
    currentURL_ = focus->jpgURL;
    reloadData();
}

void QuickLookPanel::reloadData() {
    if (!currentURL_) {
        preview_->setPhoto(std::nullopt);
        pages_->setCurrentWidget(preview_);
        setWindowTitle(QString());
        return;
    }
    const QFileInfo info(*currentURL_);
    setWindowTitle(info.fileName());
    if (info.isDir()) {
        // The preview draws photos only; a folder shows its icon and name.
        preview_->setPhoto(std::nullopt);
        folderIcon_->setPixmap(QFileIconProvider().icon(info).pixmap(128, 128));
        folderName_->setText(info.fileName().isEmpty() ? info.absoluteFilePath() : info.fileName());
        pages_->setCurrentWidget(folderPage_);
        return;
    }
    PhotoItem item;
    item.jpgURL = *currentURL_;
    preview_->setPhoto(item);
    pages_->setCurrentWidget(preview_);
}

// The keys typed here are the main window's: they go to its key map (Escape and P close).
void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    QWidget* owner = anchor_ ? anchor_->window() : parentWidget();
    if (KeyCaptureView::dispatch(owner, *event, KeyBindings::View::quickLook)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        hideAndGiveBackKeys();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPanel::keyReleaseEvent(QKeyEvent* event) {
    KeyCaptureView::dispatchRelease(anchor_ ? anchor_->window() : parentWidget(), *event);
    QWidget::keyReleaseEvent(event);
}
