#include "app/DevelopWiring.h"

#include "adjustments/DevelopKeyAccess.h"
#include "adjustments/DevelopPipeline.h"
#include "adjustments/DevelopStore.h"
#include "adjustments/InlineCropOverlay.h"
#include "adjustments/KeyBindingStore.h"
#include "analysis/PerspectiveCorrectionService.h"
#include "analysis/SmartCropService.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyboardMap.h"
#include "platform/NotificationCenter.h"
#include "preview/PreviewDevelop.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"

#include <QApplication>

namespace DevelopWiring {

namespace {

void installShared() {
    DevelopStore& store = DevelopStore::shared();

    GridActions& grid = GridActions::shared();
    grid.hasDevelopAdjustments = [&store](const QString& file) { return store.hasAdjustments(file); };
    grid.resetDevelopSettings = [&store](PhotoStore& s) {
        for (const PhotoItem& p : s.multiSelectedPhotos()) {
            if (p.isFolder || p.isParentFolder || p.isVideoFile()) continue;
            if (!store.get(p.jpgURL).isDefault()) store.set(DevelopSettings(), p.jpgURL);
        }
    };

    PreviewDevelopHooks& preview = PreviewDevelopHooks::shared();
    preview.isAdjusted = [&store](const QString& file) { return store.hasAdjustments(file); };
    preview.render = [&store](const QString& file, const QImage& base) {
        return DevelopPipeline::renderFast(base, store.get(file));
    };
    // The crop overlay's helpers: a proposed crop, the attention heat map, horizon levelling.
    InlineCropOverlay::Assists& assists = InlineCropOverlay::assists();
    assists.suggestCrop = [](const QImage& image, std::optional<double> aspect) {
        return SmartCropService::suggestCrop(image, aspect);
    };
    assists.attentionHeatmap = [](const QImage& image) { return SmartCropService::attentionHeatmap(image); };
    assists.levellingTurn = [](const QImage& image) { return PerspectiveCorrectionService::levellingTurn(image); };
    preview.cropOverlay = [&store](const QString& file, const QImage& base, std::function<void()> dismiss,
                                   QWidget* parent) -> QWidget* {
        // The picture as the preview shows it, colours and all, but whole and unturned: the
        // rectangle and the angle being drawn are the ones the chain applies to it.
        DevelopSettings colours = store.get(file);
        colours.cropRect.reset();
        colours.cropRotation = 0;
        QImage shown = colours.isDefault() ? QImage() : DevelopPipeline::renderFast(base, colours);
        return new InlineCropOverlay(file, shown.isNull() ? base : shown, store, std::move(dismiss), parent);
    };

    // The store's change notice: previews render again, grids repaint their badges.
    QObject::connect(&store, &DevelopStore::changed, qApp, [] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(PreviewNotifications::developChanged));
        for (QWidget* top : QApplication::topLevelWidgets())
            for (ThumbnailCollectionView* grid : top->findChildren<ThumbnailCollectionView*>()) grid->redrawCells();
    });
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(FileMoveNotice::name), Delivery::MainThread, [&store](const Notification& n) {
            for (const FileMove& m : FileMoveNotice::moves(n.userInfo)) store.carry(m.sourceURL, m.destURL);
            for (const FileMove& m : FileMoveNotice::copies(n.userInfo)) store.copy(m.sourceURL, m.destURL);
            for (const QString& path : FileMoveNotice::removed(n.userInfo)) store.forget(path);
        });

    KeyBindingStore::shared().installIntoKeyboardMap();
}

}  // namespace

void install(KeyHooks& keys) {
    static const bool once = (installShared(), true);
    Q_UNUSED(once);
    keys.develop = std::make_shared<DevelopKeyAccess>(DevelopStore::shared());
}

}  // namespace DevelopWiring
