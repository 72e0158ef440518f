#include "input/KeyboardMap.h"

#include "input/KeyBindings.h"
#include "platform/PhysicalKeys.h"
#include "grid/GridSelection.h"

#include "model/NavigationPerformanceMonitor.h"
#include "platform/KeyboardState.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double repeatWindow = 1.0;       // a press within this of the last arrow counts as repeat
constexpr double newDirectionWindow = 0.1; // repeats of the old direction right after a new one
constexpr double minRowMoveInterval = 0.016;
constexpr double releaseGrace = 0.03;      // a release waits this long for its repeat's press
constexpr double flushInterval = 5.0;
constexpr double slowMeanMs = 130.0;
constexpr int maxSamples = 30;
constexpr int meanWindow = 15;

bool isArrow(KeyAction a) {
    return a == KeyAction::navigateLeft || a == KeyAction::navigateRight || a == KeyAction::navigateDown ||
           a == KeyAction::navigateUp;
}

void post(const char* name) { NotificationCenter::defaultCenter().post(QString::fromLatin1(name)); }

KeyCommand cmd(KeyAction action, const KeyStroke& s, int value = 0) {
    return KeyCommand{action, value, s.shift(), s.command()};
}

bool isEntryRow(const std::optional<PhotoItem>& focus) {
    return focus && (focus->isFolder || focus->isParentFolder);
}

bool isPhoto(const std::optional<PhotoItem>& focus) {
    return focus && !focus->isFolder && !focus->isParentFolder && !focus->isVideoFile();
}

int cullingKeyOf(ColorLabel label) {
    switch (label) {
    case ColorLabel::red: return Qt::Key_6;
    case ColorLabel::yellow: return Qt::Key_7;
    case ColorLabel::green: return Qt::Key_8;
    case ColorLabel::blue: return Qt::Key_9;
    default: return 0;
    }
}

} // namespace

KeyStroke KeyStroke::from(const QKeyEvent& event) {
    KeyStroke s;
    s.key = event.key();
    // Arrows and digits of the keypad are the same keys.
    s.modifiers = event.modifiers() & ~Qt::KeypadModifier;
    s.scanCode = event.nativeScanCode();
    s.autoRepeat = PhysicalKeys::isRepeat(event);
    s.timestamp = event.timestamp();
    return s;
}

bool KeyCommand::isNavigationStage() const {
    return action == KeyAction::none || isArrow(action) || action == KeyAction::openEntry ||
           action == KeyAction::removeSelection || action == KeyAction::trashSelection;
}

namespace KeyboardMap {

KeyContext contextOf(PhotoStore& store, const KeyHooks& hooks) {
    KeyContext c;
    c.selectionCount = store.selectionCount();
    const auto focus = store.selectedPhoto();
    c.focusIsEntry = isEntryRow(focus);
    if (focus && !c.focusIsEntry) {
        if (focus->isVideoFile()) {
            c.focusIsVideo = true;
            c.focusIsReadyVideo = hooks.videoPlayer && hooks.videoPlayer->isReady();
        } else {
            c.focusIsPhoto = true;
        }
    }
    return c;
}

bool showsOnePhoto(const PhotoStore&, KeyBindings::View view) {
    using View = KeyBindings::View;
    switch (view) {
    case View::fullscreen:
    case View::dualViewer:
    case View::quickLook: return true;
    case View::preview:
    case View::grid:
    case View::list:
    case View::filmstrip: return false;
    }
    return false;
}

QSet<QUuid> targets(const PhotoStore& store, const KeyCommand& command) {
    if (!command.onePhoto) return store.selectedPhotoIDs.get();
    const std::optional<QUuid> focus = store.selectedPhotoID.get();
    return focus ? QSet<QUuid>{*focus} : QSet<QUuid>{};
}

KeyCommand resolve(const KeyStroke& s, const KeyContext& c, KeyBindings::View view) {
    const auto m = KeyBindings::match(s, c, view);
    if (!m || m->row->menu) return KeyCommand{};
    const KeyBindings::Key& k = m->key();
    KeyCommand command{k.action != KeyAction::none ? k.action : m->row->action, k.value, s.shift(), s.command(), m->row->id};
    command.repeats = m->row->repeats;
    return command;
}

double steppedExposure(double exposure, int tenths) {
    // std::round takes halves away from zero; a value off the 0.1 grid snaps onto it first.
    const double t = std::clamp(std::round(exposure * 10.0) + tenths, -30.0, 30.0);
    return t / 10.0;
}

double steppedTemperature(double temperature, int step) {
    return std::clamp(temperature + step, -100.0, 100.0);
}

namespace {

// The focused photo's file when the focus is a photo (not a folder row or a video).
std::optional<QString> focusedPhotoFile(PhotoStore& store) {
    const auto focus = store.selectedPhoto();
    if (!isPhoto(focus)) return std::nullopt;
    return focus->jpgURL;
}

void adjustDevelop(PhotoStore& store, const KeyCommand& c, DevelopAccess* develop) {
    const auto file = focusedPhotoFile(store);
    if (!develop || !file) return;
    DevelopKeyFields f = develop->get(*file);
    switch (c.action) {
    // The row's value is the step: tenths of an EV, or temperature units.
    case KeyAction::exposureDown:
    case KeyAction::exposureUp: f.exposure = steppedExposure(f.exposure, c.value); break;
    case KeyAction::temperatureDown:
    case KeyAction::temperatureUp: f.temperature = steppedTemperature(f.temperature, c.value); break;
    case KeyAction::toggleExposureAuto: f.exposureAuto = !f.exposureAuto; break;
    case KeyAction::toggleWbAuto: f.wbAuto = !f.wbAuto; break;
    case KeyAction::toggleCurveAuto: f.curveAuto = !f.curveAuto; break;
    case KeyAction::resetDevelop:
        // Unchanged settings are left alone: nothing is written.
        if (!f.isDefault) develop->resetToDefault(*file);
        return;
    default: return;
    }
    develop->set(*file, f);
}

// The preview shows the adjustment messages over the photo; the list shows no preview, so there
// the window says them.
void announceAdjustment(PhotoStore& store, const QString& text) {
    if (store.viewMode() == ViewMode::list)
        store.showToastMessage(text);
    else
        NotificationCenter::defaultCenter().post(QString::fromLatin1(PreviewNotifications::adjustmentToast), text);
}

// A default record or an empty clipboard says nothing: the key did nothing.
void copyDevelop(PhotoStore& store, DevelopAccess* develop) {
    const auto focus = store.selectedPhoto();
    if (!develop || !isPhoto(focus)) return;
    if (develop->get(focus->jpgURL).isDefault) return;
    develop->copyToClipboard(focus->jpgURL);
    announceAdjustment(store, QStringLiteral("보정값 복사됨"));
}

void pasteDevelop(PhotoStore& store, DevelopAccess* develop, bool onePhoto) {
    if (!develop || !develop->hasClipboard()) return;
    QStringList files;
    if (!onePhoto && store.selectionCount() >= 2) {
        for (const PhotoItem& p : store.multiSelectedPhotos())
            if (!p.isFolder && !p.isParentFolder && !p.isVideoFile()) files.append(p.jpgURL);
    } else if (const auto file = focusedPhotoFile(store)) {
        files.append(*file);
    }
    // A paste with nothing to take it still says so, with its count 0.
    const int n = develop->pasteFromClipboard(files);
    announceAdjustment(store, QString::number(n) + QStringLiteral("장에 보정값 적용됨"));
}

void videoCommand(const KeyCommand& c, VideoPlayerControl* player) {
    if (!player) return;
    switch (c.action) {
    case KeyAction::videoScrub: player->jklScrub(QChar(c.value)); return;
    case KeyAction::exportFrame: player->exportCurrentFrame(); return;
    case KeyAction::markIn: player->markInAtCurrent(); return;
    case KeyAction::markOut: player->markOutAtCurrent(); return;
    case KeyAction::jumpToIn: player->jumpToIn(); return;
    case KeyAction::jumpToOut: player->jumpToOut(); return;
    case KeyAction::clearInMarker: player->clearInMarker(); return;
    case KeyAction::clearOutMarker: player->clearOutMarker(); return;
    case KeyAction::clearMarkers: player->clearMarkers(); return;
    default: return;
    }
}

const QString developTitle = QStringLiteral("보정");

void notReady(const KeyHooks& hooks, const QString& title) {
    if (hooks.notReady) hooks.notReady(title);
}

} // namespace

void gSelect(PhotoStore& store, GSelectControl* service, bool onePhoto) {
    if (!service) return;
    if (!service->isActive()) {
        service->requestStartSession();
        return;
    }
    // The marks follow the session's answer, so a mark never claims an upload that was refused.
    if (!onePhoto && store.selectionCount() >= 2) {
        const QList<PhotoItem> chosen = store.multiSelectedPhotos();
        const QSet<QUuid> marked = service->gSelectMultiple(chosen);
        QSet<QUuid> ids;
        for (const PhotoItem& p : chosen) ids.insert(p.id);
        // One quiet write of the list; the cache is invalidated below.
        store._suppressDidSet = true;
        store.photos.mutate([&ids, &marked](QList<PhotoItem>& list) {
            for (PhotoItem& p : list)
                if (ids.contains(p.id)) p.isGSelected = marked.contains(p.id);
        });
        store._suppressDidSet = false;
    } else if (const auto focus = store.selectedPhoto()) {
        const bool marked = service->toggleGSelect(*focus);
        store.updatePhoto(focus->id, [marked](PhotoItem& p) { p.isGSelected = marked; });
    }
    store.invalidateCache();
}

void perform(PhotoStore& store, const KeyCommand& c, const KeyHooks& hooks) {
    auto call = [&store](const std::function<void(PhotoStore&)>& f) {
        if (f) f(store);
    };
    auto callOn = [&store, &c](const std::function<void(PhotoStore&, const QSet<QUuid>&)>& f) {
        if (f) f(store, targets(store, c));
    };
    switch (c.action) {
    case KeyAction::none: return;
    case KeyAction::hideFullscreen:
        if (hooks.hideFullscreen) hooks.hideFullscreen();
        return;
    case KeyAction::showFullscreen:
        if (hooks.showFullscreen) hooks.showFullscreen();
        return;
    case KeyAction::zoomIn: post(PreviewNotifications::zoomIn); return;
    case KeyAction::zoomOut: post(PreviewNotifications::zoomOut); return;
    case KeyAction::zoomFit: post(PreviewNotifications::zoomFit); return;
    case KeyAction::exportSheet: store.showExportSheet = true; return;
    case KeyAction::closeQuickLook:
        if (hooks.closeQuickLook) hooks.closeQuickLook();
        return;
    case KeyAction::toggleHistogram: post(PreviewNotifications::toggleHistogram); return;
    case KeyAction::toggleClippingOverlay: post(PreviewNotifications::toggleClippingOverlay); return;
    case KeyAction::toggleCropMode: post(PreviewNotifications::toggleCropMode); return;
    case KeyAction::selectAll: store.selectAll(); return;
    case KeyAction::deselectAll: store.deselectAll(); return;
    case KeyAction::shortcutHelp: store.showShortcutHelp = true; return;
    case KeyAction::undo: store.undo(); return;
    case KeyAction::copyDevelop:
        if (!hooks.develop) return notReady(hooks, developTitle);
        copyDevelop(store, hooks.develop.get());
        return;
    case KeyAction::pasteDevelop:
        if (!hooks.develop) return notReady(hooks, developTitle);
        pasteDevelop(store, hooks.develop.get(), c.onePhoto);
        return;
    case KeyAction::copyFiles: callOn(hooks.copyFiles); return;
    case KeyAction::cutFiles: callOn(hooks.cutFiles); return;
    case KeyAction::pasteFiles: call(hooks.pasteFiles); return;
    case KeyAction::colorLabel:
        RatingOperations::applyCullingKey(store, cullingKeyOf(ColorLabel(c.value)), c.onePhoto);
        return;
    case KeyAction::rating:
        if (isEntryRow(store.selectedPhoto())) return;
        if (c.value >= 0 && c.value <= 5) RatingOperations::applyCullingKey(store, Qt::Key_0 + c.value, c.onePhoto);
        return;
    case KeyAction::exposureDown:
    case KeyAction::exposureUp:
    case KeyAction::temperatureDown:
    case KeyAction::temperatureUp:
    case KeyAction::toggleExposureAuto:
    case KeyAction::toggleWbAuto:
    case KeyAction::resetDevelop:
    case KeyAction::toggleCurveAuto:
        if (!hooks.develop) return notReady(hooks, developTitle);
        adjustDevelop(store, c, hooks.develop.get());
        return;
    case KeyAction::playPause:
        // Space never marks a video: before its player is ready it waits.
        if (hooks.videoPlayer && hooks.videoPlayer->isReady()) hooks.videoPlayer->togglePlayPause();
        return;
    case KeyAction::spacePick:
        if (isEntryRow(store.selectedPhoto())) return;
        RatingOperations::applyCullingKey(store, Qt::Key_Space, c.onePhoto);
        return;
    case KeyAction::togglePick: {
        if (!c.onePhoto && store.selectedPhotoIDs->size() >= 2) {
            RatingOperations::toggleSpacePickForSelected(store);
        } else if (const auto focus = store.selectedPhotoID.get()) {
            RatingOperations::toggleSpacePick(store, *focus);
        }
        return;
    }
    case KeyAction::toggleGMark: {
        QSet<QUuid> ids = c.onePhoto ? QSet<QUuid>{} : store.selectedPhotoIDs.get();
        if (ids.isEmpty())
            if (const auto focus = store.selectedPhotoID.get()) ids.insert(*focus);
        if (!ids.isEmpty()) RatingOperations::toggleGSelect(store, ids);
        return;
    }
    case KeyAction::videoScrub:
    case KeyAction::exportFrame:
    case KeyAction::markIn:
    case KeyAction::markOut:
    case KeyAction::jumpToIn:
    case KeyAction::jumpToOut:
    case KeyAction::clearInMarker:
    case KeyAction::clearOutMarker:
    case KeyAction::clearMarkers: videoCommand(c, hooks.videoPlayer.get()); return;
    case KeyAction::gSelect:
        if (!hooks.gSelect) return notReady(hooks, QStringLiteral("G-Select"));
        gSelect(store, hooks.gSelect.get(), c.onePhoto);
        return;
    case KeyAction::toggleMetadataOverlay: store.toggleMetadataOverlay(); return;
    case KeyAction::toggleClientPen: {
        const bool on = !store.showClientPenOverlay.get();
        store.showClientPenOverlay = on;
        store.showToastMessage(on ? QStringLiteral("✏️ 고객 펜 표시") : QStringLiteral("✏️ 고객 펜 숨김"));
        return;
    }
    case KeyAction::toggleDualViewer: store.showDualViewer = !store.showDualViewer.get(); return;
    case KeyAction::compare: {
        // Photos are compared: a folder cell chosen with them counts for none.
        const int n = store.selectedPhotoCount();
        if (n >= 2 && n <= 4) store.showCompare = true;
        return;
    }
    case KeyAction::quickLook: call(hooks.quickLook); return;
    case KeyAction::navigateLeft: store.selectLeft(c.shift, c.command); return;
    case KeyAction::navigateRight: store.selectRight(c.shift, c.command); return;
    case KeyAction::navigateDown: store.selectDown(c.shift, c.command); return;
    case KeyAction::navigateUp: store.selectUp(c.shift, c.command); return;
    case KeyAction::openEntry: {
        const auto focus = store.selectedPhoto();
        if (!focus) return;
        if (focus->isParentFolder) {
            if (const auto folder = store.folderURL.get()) {
                QString parent = *folder;
                while (parent.size() > 1 && parent.endsWith(QLatin1Char('/'))) parent.chop(1);
                const int slash = parent.lastIndexOf(QLatin1Char('/'));
                if (slash >= 0) store.loadFolder(slash == 0 ? QStringLiteral("/") : parent.left(slash), true);
            }
        } else if (focus->isFolder) {
            store.loadFolder(focus->jpgURL, true);
        }
        return;
    }
    case KeyAction::removeSelection:
    case KeyAction::trashSelection: {
        // A photo selection never takes selected folders with it; folders alone are left alone.
        const bool trash = c.action == KeyAction::trashSelection ||
                           store.defaults().boolValue(QStringLiteral("deleteOriginalFile"));
        const GridSelection::DeletePlan plan = GridSelection::deletePlan(store.photos.get(), targets(store, c), trash);
        bool anyPhoto = false;
        for (const PhotoItem& p : store.photos.get())
            if (plan.ids.contains(p.id) && !p.isFolder) {
                anyPhoto = true;
                break;
            }
        if (!anyPhoto || !hooks.removeSelection) return;
        hooks.removeSelection(store, plan.ids, trash);
        return;
    }
    }
}

} // namespace KeyboardMap

// ---- navigation timing ----------------------------------------------------------------------------

NavigationTiming& NavigationTiming::shared() {
    static NavigationTiming timing;
    return timing;
}

void NavigationTiming::resetForTesting() {
    lastNavTime = lastAutoResetTime = lastNewDirKeyTime = lastRowMoveTime = 0;
    lastNewDirKeyStamp = lastRowMoveStamp = 0;
    lastNewDirKey.reset();
    navIntervalSamples.clear();
    burstEndsByRelease = 0;
    pendingRelease.cancel();
}

namespace {

// Seconds from an earlier key event to this one: by the events' own timestamps when both carry
// one (repeats queued behind a busy main thread arrive here in a bunch, their real spacing intact
// only in the timestamps), else by the clock.
double sinceEvent(quint64 stamp, quint64 earlierStamp, double now, double earlier) {
    if (stamp != 0 && earlierStamp != 0 && stamp >= earlierStamp) return double(stamp - earlierStamp) / 1000.0;
    return now - earlier;
}

}  // namespace

bool NavigationTiming::admit(PhotoStore& store, const KeyStroke& s, KeyAction action) {
    // A release waiting for a repeat: the repeat keeps the burst going; a new press comes after
    // the release, which then takes effect first.
    if (pendingRelease.isPending()) {
        pendingRelease.cancel();
        if (!s.autoRepeat) release(store);
    }
    const double now = Clock::current().now();
    store.isKeyRepeat = s.autoRepeat || (lastNavTime > 0 && now - lastNavTime < repeatWindow);
    // The sweeper holds back its disk work while keys repeat.
    if (store.isKeyRepeat && store.services().notifyCacheSweeperActivity) store.services().notifyCacheSweeperActivity();
    if (!isArrow(action)) return true;

    if (!s.autoRepeat) {
        lastNewDirKey = s.key;
        lastNewDirKeyTime = now;
        lastNewDirKeyStamp = s.timestamp;
    } else {
        if (lastNewDirKey && *lastNewDirKey != s.key &&
            sinceEvent(s.timestamp, lastNewDirKeyStamp, now, lastNewDirKeyTime) < newDirectionWindow)
            return false;
        if (sinceEvent(s.timestamp, lastRowMoveStamp, now, lastRowMoveTime) < minRowMoveInterval) return false;
    }
    lastRowMoveTime = now;
    lastRowMoveStamp = s.timestamp;

    const bool speedLog = UserDefaults::standard().boolValue(QStringLiteral("korvanelNavSpeedLog"));
    if ((s.autoRepeat || speedLog) && lastNavTime > 0) {
        navIntervalSamples.append((now - lastNavTime) * 1000.0);
        while (navIntervalSamples.size() > maxSamples) navIntervalSamples.removeFirst();
        if (navIntervalSamples.size() >= meanWindow) {
            const double sum = std::accumulate(navIntervalSamples.end() - meanWindow, navIntervalSamples.end(), 0.0);
            if (sum / meanWindow > slowMeanMs && now - lastAutoResetTime > flushInterval) {
                lastAutoResetTime = now;
                if (flushCaches) {
                    flushCaches();
                } else {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [] { NavigationPerformanceMonitor::shared().forceFlushAllCaches(); }, Qt::QueuedConnection);
                }
                navIntervalSamples.clear();
            }
        }
    } else if (!s.autoRepeat && !speedLog) {
        navIntervalSamples.clear();
    }
    lastNavTime = now;
    return true;
}

void NavigationTiming::release(PhotoStore& store) {
    const bool wasRepeat = store.isKeyRepeat;
    store.isKeyRepeat = false;
    if (!wasRepeat) return;
    ++shared().burstEndsByRelease;
    store.endNavigationBurst(0.08);
}

void NavigationTiming::keyReleased(PhotoStore& store, const QKeyEvent& event) {
    if (event.isAutoRepeat()) return;
    NavigationTiming& timing = shared();
    if (event.nativeScanCode() == 0 || event.timestamp() == 0) {
        timing.pendingRelease.cancel();
        release(store);
        return;
    }
    if (!store.isKeyRepeat) return;
    // The repeat's press comes with the release from the server; a moment covers its way here.
    // Under load that moment can pass before the press is read: a key still down is being held.
    awaitRepeat(store, quint32(event.nativeScanCode()));
}

void NavigationTiming::awaitRepeat(PhotoStore& store, quint32 scanCode) {
    shared().pendingRelease.schedule(releaseGrace, [weak = QPointer<PhotoStore>(&store), scanCode] {
        if (!weak) return;
        if (KeyboardState::isKeyDown(scanCode).value_or(false))
            awaitRepeat(*weak, scanCode);
        else
            release(*weak);
    });
}
