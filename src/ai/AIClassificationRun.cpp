#include "ai/AIClassificationRun.h"

#include "store/LastingMessage.h"
#include "ai/AIEngine.h"
#include "ai/AIKeys.h"
#include "ai/APIUsageTracker.h"
#include "ai/ClaudeVisionService.h"
#include "fileops/PhotoMove.h"
#include "fileops/PhotoTransfer.h"
#include "model/ColorLabel.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/MarksCarry.h"
#include "selection/XMPService.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace AIClassificationRun {

namespace {

// A photo whose files went into a category folder during a run.
struct Moved {
    QUuid id;
    QList<FileMove> moves;
};

struct Shared {
    std::mutex mutex;
    QList<Moved> moved;
};

bool isRealDirectory(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the moved photos out of the list and gives their marks to their new folder: the list's
// values (the freshest) go under the new folder's keys and into the moved sidecar, and leave the
// open folder's keys.
void settleMovedPhotos(PhotoStore& store, const QList<Moved>& moved) {
    if (moved.isEmpty()) return;
    QList<FileMove> allMoves;
    QList<MarksCarry::Carry> carries;
    QSet<QUuid> leaving;
    for (const Moved& m : moved) {
        allMoves += m.moves;
        const std::optional<int> at = store.idx(m.id);
        if (!at || m.moves.isEmpty()) continue;
        const PhotoItem& photo = store.photos->at(*at);
        leaving.insert(photo.id);
        // The marks as the list shows them: a change made just before the run may not be saved yet.
        const MarksCarry::PhotoMarks marks = MarksCarry::marksOf(photo);
        for (MarksCarry::Carry c : MarksCarry::carriesFor(m.moves)) {
            c.known = marks;
            c.moved = true;
            carries << c;
        }
        if (!marks.isEmpty())
            XMPService::writeRating(m.moves.first().destURL, photo.rating, XMPService::labelText(photo.colorLabel),
                                    photo.isSpacePicked);
    }
    // The same carry as every other move: under the stores' lock, into the destination's settings
    // and selection file, so a save of the open folder running meanwhile cannot drop them.
    MarksCarry::carry(carries, store.defaults());
    if (!leaving.isEmpty()) {
        QList<PhotoItem> list = store.photos();
        list.removeIf([&](const PhotoItem& p) { return leaving.contains(p.id); });
        store.photos = std::move(list);
    }
    FileMoveNotice::post(allMoves);
}

// The category as the folder it names, so the photo, the report and the disk agree; an unusable
// one becomes empty (classified, but moved nowhere).
AIPhotoClassification withSafeCategory(AIPhotoClassification c) {
    c.category = safeCategoryName(c.category).value_or(QString());
    return c;
}

void reloadAfterMoves(PhotoStore& store, const QString& folder) {
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    store.loadFolder(folder, true);
}

}  // namespace

RunState& RunState::of(PhotoStore& store) {
    if (auto* s = store.findChild<RunState*>(QString(), Qt::FindDirectChildrenOnly)) return *s;
    return *new RunState(&store);
}

std::optional<QString> safeCategoryName(const QString& category) {
    QString name;
    name.reserve(category.size());
    for (const QChar c : category) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control)
            continue;
        name.append(c);
    }
    auto trimmable = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    qsizetype from = 0, to = name.size();
    while (from < to && trimmable(name.at(from))) ++from;
    while (to > from && trimmable(name.at(to - 1))) --to;
    name = name.mid(from, to - from);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
    return name;
}

std::optional<QString> ensureCategoryFolder(const QString& openFolder, const QString& category) {
    const std::optional<QString> name = safeCategoryName(category);
    if (!name || openFolder.isEmpty()) return std::nullopt;
    const QString path = QDir(openFolder).filePath(*name);
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) return std::nullopt;
        // One level only, and never through a link that appears meanwhile.
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    }
    return isRealDirectory(path) ? std::optional<QString>(path) : std::nullopt;
}

QList<FileMove> movePhotoFiles(const PhotoItem& photo, const QString& folder) {
    if (!QFileInfo::exists(photo.jpgURL) || !isRealDirectory(folder)) return {};
    // The photo goes whole (its RAW and sidecars with it) or not at all.
    PhotoTransfer::Listed listed;
    listed.id = photo.id;
    listed.files << QDir::cleanPath(photo.jpgURL);
    if (photo.rawURL && QDir::cleanPath(*photo.rawURL) != listed.files.first()) listed.files << QDir::cleanPath(*photo.rawURL);
    PhotoTransfer::Lookup lookup;
    for (const QString& f : std::as_const(listed.files)) lookup.insert(f, listed);
    const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor({photo.jpgURL}, lookup);
    if (units.isEmpty()) return {};
    const PhotoTransfer::Placed placed =
        PhotoTransfer::place(units.first(), folder, PhotoTransfer::Mode::move, PhotoTransfer::Naming::refuse);
    return placed.ok() ? placed.files.mid(0, units.first().files.size()) : QList<FileMove>{};
}

QList<QPair<QString, int>> categoryCounts(const QHash<QUuid, AIPhotoClassification>& answers) {
    QHash<QString, int> counts;
    for (const AIPhotoClassification& c : answers) ++counts[c.category];
    QList<QPair<QString, int>> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) out.append({it.key(), it.value()});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

QString reportText(const Report& r) {
    const int failed = int(r.errors.size());
    // A run with failures is not called done.
    const QString title = failed == 0      ? QStringLiteral("AI 분류 완료")
                          : r.success == 0 ? QStringLiteral("AI 분류 실패")
                                           : QStringLiteral("AI 분류 일부 실패");
    QString text = QStringLiteral("━━━━ ") + title + QStringLiteral(" ━━━━\n\n");
    text += QStringLiteral("📊 전체: %1장\n").arg(r.total);
    text += QStringLiteral("✅ 성공: %1장\n").arg(r.success);
    if (failed > 0) text += QStringLiteral("❌ 실패: %1장\n").arg(failed);
    text += QStringLiteral("🤖 엔진: ") + r.engine + QStringLiteral("\n");
    text += QStringLiteral("💰 비용: $") + QString::asprintf("%.4f", r.costUSD) + QStringLiteral("\n\n");
    if (r.success > 0) {
        text += QStringLiteral("━━━━ 카테고리별 ━━━━\n");
        for (const auto& [category, count] : r.categories) {
            const int percent = int(double(count) / double(std::max(r.success, 1)) * 100.0);
            text += QStringLiteral("📁 %1: %2장 (%3%)\n").arg(category).arg(count).arg(percent);
        }
    }
    if (failed > 0) {
        text += QStringLiteral("\n━━━━ 실패 항목 ━━━━\n");
        for (qsizetype i = std::max<qsizetype>(0, failed - 5); i < failed; ++i)
            text += QStringLiteral("⚠️ ") + r.errors[i].first + QStringLiteral(": ") + r.errors[i].second + QStringLiteral("\n");
        if (failed > 5) text += QStringLiteral("... 외 %1건\n").arg(failed - 5);
    }
    return text;
}

void cancel(PhotoStore& store) { RunState::of(store).cancelFlag->store(true); }

void run(PhotoStore& store, const std::optional<QString>& prompt, bool selectedOnly) {
    UserDefaults& defaults = store.defaults();
    const AIEngine engine = AISettings::engine(defaults);
    if (store.photos->isEmpty()) return;
    const bool hasKey = AISettings::isGemini(engine) ? GeminiService::getAPIKey().has_value()
                                                     : ClaudeVisionService::hasAPIKey();
    if (!hasKey) {
        store.showToastMessage(QStringLiteral("AI 분류 API 키가 설정되지 않았습니다"));
        return;
    }
    if (store.isAIClassifying()) return;
    // The panel appears with the flag below and reads the run's start at once.
    RunState& fresh = RunState::of(store);
    fresh.startedAt = PhotoStore::absoluteTime();
    fresh.costAtStart = APIUsageTracker::shared().estimatedCostUSD();
    fresh.doneAtStart = 0;
    fresh.cancelFlag = std::make_shared<std::atomic<bool>>(false);
    store.isAIClassifying = true;
    store.aiClassifyErrors = {};

    QList<PhotoItem> targets = store.filteredPhotos();
    if (selectedOnly) {
        const QSet<QUuid> selected = store.selectedPhotoIDs();
        targets.removeIf([&](const PhotoItem& p) { return !selected.contains(p.id); });
    }
    const int total = int(targets.size());
    store.aiClassifyProgress = qMakePair(0, total);
    const std::optional<QString> usedPrompt =
        prompt && !prompt->trimmed().isEmpty() ? prompt : std::optional<QString>();
    const std::optional<QString> folder = store.folderURL();
    QList<PhotoItem> toClassify;
    for (const PhotoItem& p : targets)
        if (!p.isFolder && !p.isParentFolder && !p.aiCategory) toClassify.append(p);
    if (toClassify.isEmpty()) {
        store.showToastMessage(QStringLiteral("모든 사진이 이미 분류되어 있습니다"));
        store.isAIClassifying = false;
        return;
    }
    const int already = total - int(toClassify.size());
    RunState& state = RunState::of(store);
    state.doneAtStart = already;
    store.aiClassifyProgress = qMakePair(already, total);
    const std::shared_ptr<std::atomic<bool>> cancelled = state.cancelFlag;
    auto shared = std::make_shared<Shared>();
    QPointer<PhotoStore> weak(&store);
    UserDefaults* settings = &defaults;

    ConcurrentQueue::global(Qos::userInitiated).async([=] {
        ClaudeVisionService::BatchCallbacks callbacks;
        callbacks.isCancelled = [cancelled] { return cancelled->load(); };
        callbacks.progress = [weak, already, total](int answered) {
            MainQueue::async([weak, already, total, answered] {
                if (weak) weak->aiClassifyProgress = qMakePair(already + answered, total);
            });
        };
        callbacks.onClassified = [folder, shared](const PhotoItem& photo, const AIPhotoClassification& answer) {
            const AIPhotoClassification c = withSafeCategory(answer);
            if (!folder || c.category.isEmpty()) return;
            const std::optional<QString> target = ensureCategoryFolder(*folder, c.category);
            if (!target) return;
            const QList<FileMove> moves = movePhotoFiles(photo, *target);
            if (moves.isEmpty()) return;
            std::lock_guard lock(shared->mutex);
            shared->moved.append(Moved{photo.id, moves});
        };
        callbacks.onError = [weak](const PhotoItem& photo, const QString& message) {
            const QString name = QFileInfo(photo.jpgURL).fileName();
            MainQueue::async([weak, name, message] {
                if (weak) weak->aiClassifyErrors.mutate([&](auto& list) { list.append(qMakePair(name, message)); });
            });
        };
        ClaudeVisionService::BatchResult result =
            ClaudeVisionService::batchClassify(toClassify, usedPrompt, callbacks, *settings);
        for (AIPhotoClassification& c : result.classifications) c = withSafeCategory(c);
        QList<Moved> moved;
        {
            std::lock_guard lock(shared->mutex);
            moved = shared->moved;
        }
        MainQueue::async([weak, result, moved, folder, total = int(toClassify.size())] {
            if (!weak) return;
            PhotoStore& s = *weak;
            if (result.failure) {
                s.aiClassifyResultMessage = QStringLiteral("❌ AI 분류 실패\n\n") + *result.failure;
                s.showAIClassifyResult = true;
                s.isAIClassifying = false;
                // Files moved before the failure must not vanish from view.
                if (folder && !moved.isEmpty()) {
                    settleMovedPhotos(s, moved);
                    reloadAfterMoves(s, *folder);
                }
                return;
            }
            const std::optional<QUuid> focus = s.selectedPhotoID();
            QList<PhotoItem> list = s.photos();
            for (PhotoItem& p : list) {
                const auto it = result.classifications.constFind(p.id);
                if (it != result.classifications.constEnd()) p.applyAIClassification(*it);
            }
            s.photos = std::move(list);
            s.selectedPhotoID = focus;

            Report report;
            report.total = total;
            report.success = int(result.classifications.size());
            report.engine = AISettings::engineName(s.defaults());
            report.costUSD = APIUsageTracker::shared().estimatedCostUSD();
            report.categories = categoryCounts(result.classifications);
            report.errors = s.aiClassifyErrors();
            s.aiClassifyResultMessage = reportText(report);
            s.showAIClassifyResult = true;
            if (report.success > 0 && folder) {
                settleMovedPhotos(s, moved);
                // Nothing moved (no category folder could be made): the list keeps the answers, so
                // the classification is not lost and the photos can still be sorted into folders.
                if (moved.isEmpty())
                    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
                else
                    reloadAfterMoves(s, *folder);
            }
            s.isAIClassifying = false;
        });
    });
}

void organizeByAICategory(PhotoStore& store) {
    const std::optional<QString> folder = store.folderURL();
    if (!folder) return;
    QList<PhotoItem> classified;
    for (const PhotoItem& p : store.photos())
        if (p.aiCategory && !p.isFolder && !p.isParentFolder) classified.append(p);
    if (classified.isEmpty()) return;
    QSet<QString> categories;
    QList<Moved> moved;
    int movedMain = 0;
    for (const PhotoItem& p : classified) {
        categories.insert(*p.aiCategory);
        const std::optional<QString> target = ensureCategoryFolder(*folder, *p.aiCategory);
        if (!target) continue;
        const QList<FileMove> moves = movePhotoFiles(p, *target);
        if (!moves.isEmpty() && moves.first().sourceURL == p.jpgURL) ++movedMain;
        if (!moves.isEmpty()) moved.append(Moved{p.id, moves});
    }
    // Photos whose folder could not be made, or whose files could not move, stay: said, and kept on screen.
    const int stayed = int(classified.size()) - movedMain;
    if (stayed > 0)
        LastingMessage::showAbout(store, *folder, QStringLiteral("⚠️ 폴더 정리 일부 실패 — %1장을 %2개 폴더로 옮겼고, %3장은 옮기지 못했습니다")
                                        .arg(movedMain)
                                        .arg(categories.size())
                                        .arg(stayed));
    else
        store.showToastMessage(QStringLiteral("📂 %1장을 %2개 폴더로 정리 완료").arg(movedMain).arg(categories.size()));
    settleMovedPhotos(store, moved);
    reloadAfterMoves(store, *folder);
}

}  // namespace AIClassificationRun
