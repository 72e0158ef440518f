#include "app/ProgressPanelWiring.h"

#include "app/ProgressStackOverlay.h"
#include "fileops/FloatingProgressBar.h"
#include "fileops/ProgressSources.h"
#include "fileops/TransferProgressView.h"
#include "fileops/VisionAnalysisProgressPanel.h"
#include "store/PhotoStore.h"

namespace ProgressPanelWiring {

void install(ProgressStackOverlay& overlay, PhotoStore& store) {
    using Kind = ProgressStack::Kind;
    ProgressSources& sources = ProgressSources::shared();
    overlay.setPanelFactory(Kind::transfer, [&store](QWidget* parent, int) { return new TransferProgressView(store, parent); });
    overlay.setPanelFactory(Kind::exportBar, [&store](QWidget* parent, int) { return new ExportProgressBar(store, parent); });
    overlay.setPanelFactory(Kind::fileMove, [&store](QWidget* parent, int) { return new FileMoveProgressBar(store, parent); });
    overlay.setPanelFactory(Kind::visionAnalysis, [&store, &sources](QWidget* parent, int) -> QWidget* {
        return new VisionAnalysisProgressPanel(store, sources.smartCull(), parent);
    });
    overlay.setPanelFactory(Kind::backup, [&sources](QWidget* parent, int ordinal) -> QWidget* {
        const QList<BackupSessionProgress*> running =
            sources.backups() ? sources.backups()->incompleteSessions() : QList<BackupSessionProgress*>();
        if (ordinal >= running.size()) return nullptr;
        return new BackupProgressBar(running.at(ordinal), parent);
    });
    overlay.setPanelFactory(Kind::clientUpload, [&sources](QWidget* parent, int) -> QWidget* {
        return sources.clientUpload() ? new ClientUploadProgressBar(sources.clientUpload(), parent) : nullptr;
    });
    overlay.setExternalInputs([&sources](ProgressStack::Inputs& in) {
        in.incompleteBackups = sources.backups() ? int(sources.backups()->incompleteSessions().size()) : 0;
        in.smartCullProcessing = sources.smartCull() && sources.smartCull()->isProcessing();
        in.clientUploading = sources.clientUpload() && sources.clientUpload()->isUploading();
    });
    QObject::connect(&sources, &ProgressSources::changed, &overlay, &ProgressStackOverlay::refresh);
}

}  // namespace ProgressPanelWiring
