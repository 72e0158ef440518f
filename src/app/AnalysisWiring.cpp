#include "app/AnalysisWiring.h"

#include "ai/AIClassificationRun.h"
#include "ai/AIClassifyProgressBar.h"
#include "ai/CustomPromptView.h"
#include "analysis/AIEnhanceService.h"
#include "analysis/AnalysisOptionsSheet.h"
#include "analysis/AnalysisProgressBar.h"
#include "analysis/StoreAnalysis.h"
#include "analysis/StoreRuns.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "app/SheetRegistry.h"
#include "app/ShellActions.h"
#include "batch/BatchProcessService.h"
#include "store/PhotoStore.h"

namespace AnalysisWiring {

void fillActions(PhotoStore& store, ShellActions& actions) {
    actions.runAIClassification = [&store](const std::optional<QString>& prompt, bool selectedOnly) {
        AIClassificationRun::run(store, prompt, selectedOnly);
    };
    actions.organizeByAICategory = [&store] { AIClassificationRun::organizeByAICategory(store); };
    // The batch sheet's automatic corrections.
    BatchProcessService::Corrections& corrections = BatchProcessService::corrections();
    corrections.enhance = [](const QImage& image) { return AIEnhanceService::enhance(image); };
    corrections.denoise = [](const QImage& image, float strength) { return AIEnhanceService::denoise(image, strength); };
    corrections.usesModel = [] { return AIEnhanceService::isAIModelAvailable(); };
}

void install(PhotoStore& store, MainWindow& window) {
    MainWindow* w = &window;
    window.sheets().setFactory(QStringLiteral("showCustomPrompt"), [&store, w](QWidget* parent) -> QDialog* {
        return new CustomPromptView(store, w->actions().runAIClassification, parent);
    });
    window.sheets().add({QStringLiteral("showAnalysisOptions"), QStringLiteral("품질 분석"),
                         [&store] { return store.showAnalysisOptions(); }, [&store] { store.showAnalysisOptions = false; },
                         [&store](QWidget* parent) -> QDialog* {
                             return new AnalysisOptionsSheet(store, [&store] { StoreAnalysis::runQualityAnalysis(store); },
                                                             parent);
                         }});
    ProgressStackOverlay* panels = window.progressStack();
    panels->setPanelFactory(ProgressStack::Kind::aiClassify, [&store](QWidget* parent, int) -> QWidget* {
        return new AIClassifyProgressBar(store, [&store] { AIClassificationRun::cancel(store); }, parent);
    });
    panels->setPanelFactory(ProgressStack::Kind::qualityAnalysis, [&store](QWidget* parent, int) -> QWidget* {
        return new AnalysisProgressBar(store, [&store] { StoreAnalysis::stop(store); }, parent);
    });
    window.syncSheets();
}

}  // namespace AnalysisWiring
