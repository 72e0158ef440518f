#include "app/LearningWiring.h"

#include "analysis/StoreRuns.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "learning/BurstPickerDialog.h"
#include "learning/FaceCompareSheet.h"
#include "learning/LearningEmbeddings.h"
#include "learning/PreferenceTrainingDialog.h"
#include "learning/SmartSelectService.h"
#include "learning/SmartSelectView.h"
#include "search/EmbeddingIndex.h"
#include "search/ImageEmbeddingService.h"
#include "store/PhotoStore.h"

#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <mutex>

namespace LearningWiring {

namespace {

SmartSelectResult detect(const QList<PhotoItem>& photos, const SmartSelectConfig& config) {
    const SmartSelectService::Result r = SmartSelectService::detectAndSelect(photos, config);
    SmartSelectResult out;
    for (const SmartSelectService::BurstGroup& g : r.groups) {
        out.groups.append(g.photoIndices);
        out.bestIndices.append(g.bestIndex);
    }
    out.selectedIndices = r.selectedIndices;
    out.totalGroups = r.totalGroups;
    out.totalPhotosInGroups = r.totalPhotosInGroups;
    return out;
}

}  // namespace

void install(PhotoStore& store, MainWindow& window) {
    StoreRuns::setSmartSelectDetector(&detect);
    // Embeddings come from the open folder's index; the learning tools read them on workers, so
    // the folder is handed over under a lock rather than read from the store there.
    struct OpenFolder {
        std::mutex lock;
        QString path;
    };
    auto openFolder = std::make_shared<OpenFolder>();
    openFolder->path = store.folderURL().value_or(QString());
    LearningEmbeddings::setIndexSource([openFolder](const QString& path) -> std::optional<LearningEmbeddings::Vector> {
        QString folder;
        {
            std::lock_guard<std::mutex> g(openFolder->lock);
            folder = openFolder->path;
        }
        if (folder.isEmpty()) return std::nullopt;
        return EmbeddingIndex::shared().get(folder, path);
    });
    LearningEmbeddings::setAvailability([] { return ImageEmbeddingService::shared().isAvailable(); });
    LearningEmbeddings::setEncoderSource([](const QString& path) -> std::optional<LearningEmbeddings::Vector> {
        if (!ImageEmbeddingService::shared().isAvailable()) return std::nullopt;
        return ImageEmbeddingService::shared().embedFile(path);
    });

    // A proposal belongs to the folder it was made for.
    auto folder = std::make_shared<std::optional<QString>>(store.folderURL());
    QObject::connect(&store, &PhotoStore::listChanged, &window, [&store, folder, openFolder] {
        if (store.folderURL() == *folder) return;
        *folder = store.folderURL();
        {
            std::lock_guard<std::mutex> g(openFolder->lock);
            openFolder->path = folder->value_or(QString());
        }
        if (store.smartSelectResult()) store.smartSelectResult = nullptr;
    });

    // The culling helpers, in the menu of the selection commands.
    QMenu* menu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("셀렉")) menu = a->menu();
    if (!menu) menu = window.menuBar()->addMenu(QStringLiteral("셀렉"));
    menu->addSeparator();
    auto entry = [&](const QString& text, Published<bool>& flag) {
        QObject::connect(menu->addAction(text), &QAction::triggered, &window, [&flag] { flag = true; });
    };
    entry(QStringLiteral("연사 베스트 자동 선별..."), store.showBurstPickerDialog);
    entry(QStringLiteral("스마트 셀렉..."), store.showSmartSelect);
    entry(QStringLiteral("표정 비교..."), store.showFaceCompare);
    entry(QStringLiteral("내 취향 학습..."), store.showPreferenceTrainingDialog);

    SheetRegistry& sheets = window.sheets();
    sheets.setFactory(QStringLiteral("showSmartSelect"),
                      [&store](QWidget* parent) -> QDialog* { return new SmartSelectView(store, parent); });
    sheets.setFactory(QStringLiteral("showBurstPickerDialog"),
                      [&store](QWidget* parent) -> QDialog* { return new BurstPickerDialog(store, parent); });
    sheets.setFactory(QStringLiteral("showPreferenceTrainingDialog"),
                      [&store](QWidget* parent) -> QDialog* { return new PreferenceTrainingDialog(store, parent); });
    sheets.setFactory(QStringLiteral("showFaceCompare"),
                      [&store](QWidget* parent) -> QDialog* { return new FaceCompareSheet(store, parent); });
}

}  // namespace LearningWiring
