#pragma once

#include "model/AIPhotoClassification.h"
#include "model/PhotoItem.h"
#include "store/StoreTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class PhotoStore;

// The store's cloud classification run: the visible photos not yet classified go to the cloud
// vision model in chunks; each classified photo's files (main file, RAW partner, XMP sidecar)
// move into the sub-folder of the open folder named after its category as its answer arrives;
// at the end the answers (each category reduced to its safe folder name) are copied into the photos, a Korean report is raised for the result
// sheet, the marks of moved photos follow them to their new folder and the folder is reloaded.
// Main thread.
namespace AIClassificationRun {

// Starts a run (see above). `prompt` empty or nothing: the service's own prompt. With
// `selectedOnly` the targets are the selected photos of the visible list.
void run(PhotoStore& store, const std::optional<QString>& prompt, bool selectedOnly);
// Stops the running run once the chunk under way has finished; what is done is reported.
void cancel(PhotoStore& store);
// Moves every classified photo of the open folder into its category folder.
void organizeByAICategory(PhotoStore& store);

// A category as one safe folder name: separators, NUL and control characters dropped, dots and
// blanks trimmed from both ends; nothing when that leaves "", "." or "..".
std::optional<QString> safeCategoryName(const QString& category);
// The category's folder as a direct child of `openFolder`, made when missing; nothing when the
// name is unsafe or something other than a real folder (a link, a file) holds the name.
std::optional<QString> ensureCategoryFolder(const QString& openFolder, const QString& category);
// Moves the photo's main file and its different RAW (with its sidecars) into `folder`, never
// replacing a file there: all of them or, when a name is taken there, none. The moves of the
// photo's own files, in order.
QList<FileMove> movePhotoFiles(const PhotoItem& photo, const QString& folder);

// The report of a finished run.
struct Report {
    int total = 0;
    int success = 0;
    QString engine;
    double costUSD = 0;
    QList<QPair<QString, int>> categories;     // largest first
    QList<QPair<QString, QString>> errors;     // (file name, message), in arrival order
};
QString reportText(const Report& report);
// Answers counted by category, largest first (equal counts by name).
QList<QPair<QString, int>> categoryCounts(const QHash<QUuid, AIPhotoClassification>& answers);

// What the progress bar shows of the running run. One per store, a child of it.
class RunState : public QObject {
    Q_OBJECT
public:
    static RunState& of(PhotoStore& store);
    double startedAt = 0;     // PhotoStore::absoluteTime()
    double costAtStart = 0;   // the tracker's estimate when the run began
    int doneAtStart = 0;      // photos of the run's targets already classified before it
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>>(false);
    bool cancelRequested() const { return cancelFlag->load(); }

private:
    using QObject::QObject;
};

}  // namespace AIClassificationRun
