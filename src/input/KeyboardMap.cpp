#include "input/KeyboardMap.h"

#include "model/NavigationPerformanceMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numeric>

namespace {

constexpr double repeatWindow = 1.0;       // a press within this of the last arrow counts as repeat
constexpr double newDirectionWindow = 0.1; // repeats of the old direction right after a new one
constexpr double minRowMoveInterval = 0.016;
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

// Key positions of the US layout (X11 key codes, evdev + 8), so a key works by place where its
// character differs (another layout, a Cyrillic or Greek keyboard).
namespace pos {
constexpr quint32 minus = 20, equal = 21;
constexpr quint32 w = 25, e = 26, r = 27, i = 31, o = 32, p = 33, bracketLeft = 34, bracketRight = 35;
constexpr quint32 a = 38, s = 39, d = 40, f = 41, g = 42, h = 43, j = 44, k = 45, l = 46, semicolon = 47,
                  apostrophe = 48;
constexpr quint32 z = 52, x = 53, c = 54, v = 55, slash = 61, space = 65;
} // namespace pos

// A key matches by its Qt key or by its position.
bool hit(const KeyStroke& s, quint32 position, std::initializer_list<int> keys) {
    if (s.scanCode != 0 && s.scanCode == position) return true;
    return std::find(keys.begin(), keys.end(), s.key) != keys.end();
}

void postToast(const QString& message) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(PreviewNotifications::adjustmentToast), message);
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

KeyboardMap::AdjustmentShortcuts& adjustmentShortcuts() {
    static KeyboardMap::AdjustmentShortcuts shortcuts;
    return shortcuts;
}

// A built-in adjustment key still does its action unless the user gave the action another key.
bool builtIn(KeyAction action) {
    const auto& s = adjustmentShortcuts();
    return !s.isOverridden || !s.isOverridden(action);
}

} // namespace

KeyStroke KeyStroke::from(const QKeyEvent& event) {
    KeyStroke s;
    s.key = event.key();
    s.modifiers = event.modifiers();
    s.scanCode = event.nativeScanCode();
    s.autoRepeat = event.isAutoRepeat();
    return s;
}

bool KeyCommand::isNavigationStage() const {
    return action == KeyAction::none || isArrow(action) || action == KeyAction::openEntry ||
           action == KeyAction::removeSelection;
}

namespace KeyboardMap {

std::optional<int> digit(const KeyStroke& s) {
    if (s.key >= Qt::Key_0 && s.key <= Qt::Key_9) return s.key - Qt::Key_0;
    // Number row by position: X keycodes 10...18 are 1...9, 19 is 0.
    if (s.scanCode >= 10 && s.scanCode <= 19) return s.scanCode == 19 ? 0 : int(s.scanCode) - 9;
    if (s.scanCode != 0) return std::nullopt;
    // No position known (synthetic events): the shifted symbols of the usual number row.
    switch (s.key) {
    case Qt::Key_Exclam: return 1;
    case Qt::Key_At: return 2;
    case Qt::Key_NumberSign: return 3;
    case Qt::Key_Dollar: return 4;
    case Qt::Key_Percent: return 5;
    case Qt::Key_AsciiCircum: return 6;
    case Qt::Key_Ampersand: return 7;
    case Qt::Key_Asterisk: return 8;
    case Qt::Key_ParenLeft: return 9;
    case Qt::Key_ParenRight: return 0;
    default: return std::nullopt;
    }
}

KeyContext contextOf(PhotoStore& store, const KeyHooks& hooks) {
    KeyContext c;
    c.selectionCount = store.selectionCount();
    const auto focus = store.selectedPhoto();
    if (focus && !focus->isFolder && !focus->isParentFolder) {
        if (focus->isVideoFile())
            c.focusIsReadyVideo = hooks.videoPlayer && hooks.videoPlayer->isReady();
        else
            c.focusIsPhoto = true;
    }
    return c;
}

void setAdjustmentShortcuts(AdjustmentShortcuts shortcuts) { adjustmentShortcuts() = std::move(shortcuts); }

KeyCommand resolve(const KeyStroke& s, const KeyContext& c) {
    const int k = s.key;
    if (k == Qt::Key_Escape) return cmd(KeyAction::escape, s);
    if (const auto& user = adjustmentShortcuts().actionFor) {
        if (const auto action = user(s)) {
            const bool anyFocus = *action == KeyAction::copyDevelop || *action == KeyAction::pasteDevelop;
            const bool crop = *action == KeyAction::toggleCropMode;
            if (anyFocus || (c.focusIsPhoto && (!crop || c.selectionCount <= 1))) return cmd(*action, s);
        }
    }

    // Ctrl rows; anything else goes on with the modifiers untouched (Ctrl+1 still rates).
    if (s.command()) {
        if (hit(s, pos::equal, {Qt::Key_Equal, Qt::Key_Plus})) return cmd(KeyAction::zoomIn, s);
        if (hit(s, pos::minus, {Qt::Key_Minus})) return cmd(KeyAction::zoomOut, s);
        if (hit(s, pos::a, {Qt::Key_A})) return cmd(KeyAction::selectAll, s);
        if (hit(s, pos::d, {Qt::Key_D})) return cmd(KeyAction::deselectAll, s);
        if (hit(s, pos::slash, {Qt::Key_Slash, Qt::Key_Question})) return cmd(KeyAction::shortcutHelp, s);
        if (hit(s, pos::z, {Qt::Key_Z})) return cmd(KeyAction::undo, s);
        if (hit(s, pos::f, {Qt::Key_F})) return cmd(KeyAction::showFullscreen, s);
        if (k == Qt::Key_Return || k == Qt::Key_Enter) return cmd(KeyAction::hideFullscreen, s);
        if (hit(s, pos::c, {Qt::Key_C}) && (!s.shift() || builtIn(KeyAction::copyDevelop)))
            return cmd(s.shift() ? KeyAction::copyDevelop : KeyAction::copyFiles, s);
        if (hit(s, pos::x, {Qt::Key_X})) return cmd(KeyAction::cutFiles, s);
        if (hit(s, pos::v, {Qt::Key_V}) && (!s.shift() || builtIn(KeyAction::pasteDevelop)))
            return cmd(s.shift() ? KeyAction::pasteDevelop : KeyAction::pasteFiles, s);
    }

    // Labels, then ratings, with any modifiers.
    const std::optional<int> d = digit(s);
    if (d && *d >= 6) {
        static constexpr ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green,
                                                ColorLabel::blue};
        return cmd(KeyAction::colorLabel, s, int(labels[*d - 6]));
    }
    if (d) return cmd(KeyAction::rating, s, *d);

    // Adjustments of the focused photo; keys that match no row go on.
    if (c.focusIsPhoto) {
        const bool opt = s.option();
        const bool plain = !opt && !s.command() && !s.shift();
        if (!opt && builtIn(KeyAction::exposureDown) && hit(s, pos::bracketLeft, {Qt::Key_BracketLeft, Qt::Key_BraceLeft}))
            return cmd(KeyAction::exposureDown, s);
        if (!opt && builtIn(KeyAction::exposureUp) && hit(s, pos::bracketRight, {Qt::Key_BracketRight, Qt::Key_BraceRight}))
            return cmd(KeyAction::exposureUp, s);
        if (!opt && builtIn(KeyAction::temperatureDown) && hit(s, pos::semicolon, {Qt::Key_Semicolon, Qt::Key_Colon}))
            return cmd(KeyAction::temperatureDown, s);
        if (!opt && builtIn(KeyAction::temperatureUp) && hit(s, pos::apostrophe, {Qt::Key_Apostrophe, Qt::Key_QuoteDbl}))
            return cmd(KeyAction::temperatureUp, s);
        if (opt && builtIn(KeyAction::toggleExposureAuto) && hit(s, pos::e, {Qt::Key_E})) return cmd(KeyAction::toggleExposureAuto, s);
        if (opt && builtIn(KeyAction::toggleWbAuto) && hit(s, pos::w, {Qt::Key_W})) return cmd(KeyAction::toggleWbAuto, s);
        if (plain && builtIn(KeyAction::resetDevelop) && hit(s, pos::r, {Qt::Key_R})) return cmd(KeyAction::resetDevelop, s);
        if (opt && builtIn(KeyAction::toggleCurveAuto) && hit(s, pos::k, {Qt::Key_K})) return cmd(KeyAction::toggleCurveAuto, s);
        if (plain && c.selectionCount <= 1 && builtIn(KeyAction::toggleCropMode) && hit(s, pos::c, {Qt::Key_C})) return cmd(KeyAction::toggleCropMode, s);
    }

    // Space, and the player keys while a ready video has the focus.
    if (hit(s, pos::space, {Qt::Key_Space}))
        return cmd(c.focusIsReadyVideo ? KeyAction::playPause : KeyAction::spacePick, s);
    if (c.focusIsReadyVideo && !s.command()) {
        if (hit(s, pos::j, {Qt::Key_J})) return cmd(KeyAction::videoScrub, s, 'j');
        if (hit(s, pos::k, {Qt::Key_K})) return cmd(KeyAction::videoScrub, s, 'k');
        if (hit(s, pos::l, {Qt::Key_L})) return cmd(KeyAction::videoScrub, s, 'l');
        if (hit(s, pos::s, {Qt::Key_S})) return cmd(KeyAction::exportFrame, s);
        if (hit(s, pos::i, {Qt::Key_I}))
            return cmd(s.shift() ? KeyAction::jumpToIn : s.option() ? KeyAction::clearInMarker : KeyAction::markIn, s);
        if (hit(s, pos::o, {Qt::Key_O}))
            return cmd(s.shift() ? KeyAction::jumpToOut : s.option() ? KeyAction::clearOutMarker : KeyAction::markOut, s);
        if (!s.shift() && hit(s, pos::x, {Qt::Key_X})) return cmd(KeyAction::clearMarkers, s);
    }

    // Viewer and G-Select keys.
    if (!s.command()) {
        if (hit(s, pos::g, {Qt::Key_G})) return cmd(KeyAction::gSelect, s);
        if (hit(s, pos::h, {Qt::Key_H}))
            return cmd(s.shift() ? KeyAction::toggleClippingOverlay : KeyAction::toggleHistogram, s);
        if (hit(s, pos::i, {Qt::Key_I})) return cmd(KeyAction::toggleMetadataOverlay, s);
        if (hit(s, pos::f, {Qt::Key_F})) return cmd(KeyAction::toggleClientPen, s);
        if (hit(s, pos::d, {Qt::Key_D})) return cmd(KeyAction::toggleDualViewer, s);
        if (hit(s, pos::c, {Qt::Key_C})) return cmd(KeyAction::compare, s);
        if (hit(s, pos::p, {Qt::Key_P})) return cmd(KeyAction::quickLook, s);
        if (hit(s, pos::slash, {Qt::Key_Question, Qt::Key_Slash})) return cmd(KeyAction::shortcutHelp, s);
    }

    switch (k) {
    case Qt::Key_Left: return cmd(KeyAction::navigateLeft, s);
    case Qt::Key_Right: return cmd(KeyAction::navigateRight, s);
    case Qt::Key_Down: return cmd(KeyAction::navigateDown, s);
    case Qt::Key_Up: return cmd(KeyAction::navigateUp, s);
    case Qt::Key_Return:
    case Qt::Key_Enter: return cmd(KeyAction::openEntry, s);
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return cmd(KeyAction::removeSelection, s);
    default: return KeyCommand{};
    }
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
    case KeyAction::exposureDown: f.exposure = steppedExposure(f.exposure, c.shift ? -5 : -1); break;
    case KeyAction::exposureUp: f.exposure = steppedExposure(f.exposure, c.shift ? 5 : 1); break;
    case KeyAction::temperatureDown: f.temperature = steppedTemperature(f.temperature, c.shift ? -25 : -5); break;
    case KeyAction::temperatureUp: f.temperature = steppedTemperature(f.temperature, c.shift ? 25 : 5); break;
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

void copyDevelop(PhotoStore& store, DevelopAccess* develop) {
    const auto file = focusedPhotoFile(store);
    if (!develop || !file) return;
    if (develop->get(*file).isDefault) return;
    develop->copyToClipboard(*file);
    postToast(QStringLiteral("보정값 복사됨"));
}

void pasteDevelop(PhotoStore& store, DevelopAccess* develop) {
    if (!develop || !develop->hasClipboard()) return;
    QStringList files;
    if (store.selectionCount() >= 2) {
        for (const PhotoItem& p : store.multiSelectedPhotos())
            if (!p.isFolder && !p.isParentFolder && !p.isVideoFile()) files.append(p.jpgURL);
    } else if (const auto file = focusedPhotoFile(store)) {
        files.append(*file);
    }
    const int n = develop->pasteFromClipboard(files);
    postToast(QString::number(n) + QStringLiteral("장에 보정값 적용됨"));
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

void gSelect(PhotoStore& store, GSelectControl* service) {
    if (!service) return;
    if (!service->isActive()) {
        service->requestStartSession();
        return;
    }
    // The marks follow the session's answer, so a mark never claims an upload that was refused.
    if (store.selectionCount() >= 2) {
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
    switch (c.action) {
    case KeyAction::none: return;
    case KeyAction::escape:
    case KeyAction::hideFullscreen:
        if (hooks.hideFullscreen) hooks.hideFullscreen();
        return;
    case KeyAction::showFullscreen:
        if (hooks.showFullscreen) hooks.showFullscreen();
        return;
    case KeyAction::zoomIn: post(PreviewNotifications::zoomIn); return;
    case KeyAction::zoomOut: post(PreviewNotifications::zoomOut); return;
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
        pasteDevelop(store, hooks.develop.get());
        return;
    case KeyAction::copyFiles: call(hooks.copyFiles); return;
    case KeyAction::cutFiles: call(hooks.cutFiles); return;
    case KeyAction::pasteFiles: call(hooks.pasteFiles); return;
    case KeyAction::colorLabel:
        RatingOperations::applyCullingKey(store, cullingKeyOf(ColorLabel(c.value)));
        return;
    case KeyAction::rating:
        if (isEntryRow(store.selectedPhoto())) return;
        if (c.value >= 0 && c.value <= 5) RatingOperations::applyCullingKey(store, Qt::Key_0 + c.value);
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
        if (hooks.videoPlayer) hooks.videoPlayer->togglePlayPause();
        return;
    case KeyAction::spacePick:
        if (isEntryRow(store.selectedPhoto())) return;
        RatingOperations::applyCullingKey(store, Qt::Key_Space);
        return;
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
        gSelect(store, hooks.gSelect.get());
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
        const int n = store.selectionCount();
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
    case KeyAction::removeSelection: {
        const QSet<QUuid> ids = store.selectedPhotoIDs.get();
        if (ids.isEmpty()) return;
        bool anyPhoto = false;
        for (const PhotoItem& p : store.photos.get())
            if (ids.contains(p.id) && !p.isFolder && !p.isParentFolder) {
                anyPhoto = true;
                break;
            }
        if (!anyPhoto || !hooks.removeSelection) return;
        hooks.removeSelection(store, ids, UserDefaults::standard().boolValue(QStringLiteral("deleteOriginalFile")));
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

void NavigationTiming::reset() {
    lastNavTime = lastAutoResetTime = lastNewDirKeyTime = lastRowMoveTime = 0;
    lastNewDirKey.reset();
    navIntervalSamples.clear();
    flushCount = 0;
}

bool NavigationTiming::admit(PhotoStore& store, const KeyStroke& s, KeyAction action) {
    const double now = Clock::current().now();
    store.isKeyRepeat = s.autoRepeat || (lastNavTime > 0 && now - lastNavTime < repeatWindow);
    // The sweeper holds back its disk work while keys repeat.
    if (store.isKeyRepeat && store.services().notifyCacheSweeperActivity) store.services().notifyCacheSweeperActivity();
    if (!isArrow(action)) return true;

    if (!s.autoRepeat) {
        lastNewDirKey = s.key;
        lastNewDirKeyTime = now;
    } else {
        if (lastNewDirKey && *lastNewDirKey != s.key && now - lastNewDirKeyTime < newDirectionWindow) return false;
        if (now - lastRowMoveTime < minRowMoveInterval) return false;
    }
    lastRowMoveTime = now;

    const bool speedLog = UserDefaults::standard().boolValue(QStringLiteral("korvanelNavSpeedLog"));
    if ((s.autoRepeat || speedLog) && lastNavTime > 0) {
        navIntervalSamples.append((now - lastNavTime) * 1000.0);
        while (navIntervalSamples.size() > maxSamples) navIntervalSamples.removeFirst();
        if (navIntervalSamples.size() >= meanWindow) {
            const double sum = std::accumulate(navIntervalSamples.end() - meanWindow, navIntervalSamples.end(), 0.0);
            if (sum / meanWindow > slowMeanMs && now - lastAutoResetTime > flushInterval) {
                lastAutoResetTime = now;
                ++flushCount;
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
    store.endNavigationBurst(0.08);
}
