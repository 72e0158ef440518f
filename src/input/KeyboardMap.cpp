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
            c.focusIsReadyVideo = hooks.isVideoPlayerReady && hooks.isVideoPlayerReady(store);
        else
            c.focusIsPhoto = true;
    }
    return c;
}

KeyCommand resolve(const KeyStroke& s, const KeyContext& c) {
    const int k = s.key;
    if (k == Qt::Key_Escape) return cmd(KeyAction::escape, s);

    if (s.command()) {
        switch (k) {
        case Qt::Key_Equal:
        case Qt::Key_Plus: return cmd(KeyAction::zoomIn, s);
        case Qt::Key_Minus: return cmd(KeyAction::zoomOut, s);
        case Qt::Key_A: return cmd(KeyAction::selectAll, s);
        case Qt::Key_D: return cmd(KeyAction::deselectAll, s);
        case Qt::Key_Slash:
        case Qt::Key_Question: return cmd(KeyAction::shortcutHelp, s);
        case Qt::Key_Z: return cmd(KeyAction::undo, s);
        case Qt::Key_F: return cmd(KeyAction::showFullscreen, s);
        case Qt::Key_Return:
        case Qt::Key_Enter: return cmd(KeyAction::hideFullscreen, s);
        case Qt::Key_C: return cmd(s.shift() ? KeyAction::copyDevelop : KeyAction::copyFiles, s);
        case Qt::Key_X: return cmd(KeyAction::cutFiles, s);
        case Qt::Key_V: return cmd(s.shift() ? KeyAction::pasteDevelop : KeyAction::pasteFiles, s);
        default: break;
        }
    }

    const std::optional<int> d = digit(s);
    if (d && *d >= 6) {
        static constexpr ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green,
                                                ColorLabel::blue};
        return cmd(KeyAction::colorLabel, s, int(labels[*d - 6]));
    }
    if (d) return cmd(KeyAction::rating, s, *d);

    if (c.focusIsPhoto) {
        const bool opt = s.option();
        switch (k) {
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft: if (!opt) return cmd(KeyAction::exposureDown, s); break;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight: if (!opt) return cmd(KeyAction::exposureUp, s); break;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon: if (!opt) return cmd(KeyAction::temperatureDown, s); break;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl: if (!opt) return cmd(KeyAction::temperatureUp, s); break;
        case Qt::Key_E: if (opt) return cmd(KeyAction::toggleExposureAuto, s); break;
        case Qt::Key_W: if (opt) return cmd(KeyAction::toggleWbAuto, s); break;
        case Qt::Key_R: if (!opt && !s.command() && !s.shift()) return cmd(KeyAction::resetDevelop, s); break;
        case Qt::Key_K: if (opt) return cmd(KeyAction::toggleCurveAuto, s); break;
        case Qt::Key_C:
            if (!opt && !s.command() && !s.shift() && c.selectionCount <= 1) return cmd(KeyAction::toggleCropMode, s);
            break;
        default: break;
        }
    }

    if (k == Qt::Key_Space) return cmd(c.focusIsReadyVideo ? KeyAction::playPause : KeyAction::spacePick, s);

    if (!s.command()) {
        switch (k) {
        case Qt::Key_G: return cmd(KeyAction::gSelect, s);
        case Qt::Key_H: return cmd(s.shift() ? KeyAction::toggleClippingOverlay : KeyAction::toggleHistogram, s);
        case Qt::Key_I: return cmd(KeyAction::toggleMetadataOverlay, s);
        case Qt::Key_F: return cmd(KeyAction::toggleClientPen, s);
        case Qt::Key_D: return cmd(KeyAction::toggleDualViewer, s);
        case Qt::Key_C: return cmd(KeyAction::compare, s);
        case Qt::Key_P: return cmd(KeyAction::quickLook, s);
        case Qt::Key_Question:
        case Qt::Key_Slash: return cmd(KeyAction::shortcutHelp, s);
        default: break;
        }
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

void perform(PhotoStore& store, const KeyCommand& c, const KeyHooks& hooks) {
    auto call = [&store](const std::function<void(PhotoStore&)>& f) {
        if (f) f(store);
    };
    const std::optional<QUuid> focusID = store.selectedPhotoID.get();
    const bool multiple = store.selectionCount() >= 2;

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
    case KeyAction::copyDevelop: call(hooks.copyDevelop); return;
    case KeyAction::pasteDevelop: call(hooks.pasteDevelop); return;
    case KeyAction::copyFiles: call(hooks.copyFiles); return;
    case KeyAction::cutFiles: call(hooks.cutFiles); return;
    case KeyAction::pasteFiles: call(hooks.pasteFiles); return;
    case KeyAction::colorLabel: {
        const auto label = ColorLabel(c.value);
        if (multiple)
            RatingOperations::setColorLabelForSelected(store, label);
        else if (focusID)
            RatingOperations::setColorLabel(store, label, *focusID);
        return;
    }
    case KeyAction::rating:
        if (isEntryRow(store.selectedPhoto())) return;
        if (multiple)
            RatingOperations::setRatingForSelected(store, c.value);
        else if (focusID)
            RatingOperations::setRating(store, c.value, *focusID);
        return;
    case KeyAction::exposureDown:
    case KeyAction::exposureUp:
    case KeyAction::temperatureDown:
    case KeyAction::temperatureUp:
    case KeyAction::toggleExposureAuto:
    case KeyAction::toggleWbAuto:
    case KeyAction::resetDevelop:
    case KeyAction::toggleCurveAuto:
        if (hooks.adjustDevelop) hooks.adjustDevelop(store, c.action, c.shift);
        return;
    case KeyAction::playPause: call(hooks.playPause); return;
    case KeyAction::spacePick: {
        if (isEntryRow(store.selectedPhoto())) return;
        std::optional<int> focusRating;
        if (focusID)
            if (const auto i = store.idx(*focusID)) focusRating = store.photos->at(*i).rating;
        if (multiple)
            RatingOperations::setRatingForSelected(store, focusRating == 5 ? 0 : 5);
        else if (focusRating)
            RatingOperations::setRating(store, *focusRating == 5 ? 0 : 5, *focusID);
        return;
    }
    case KeyAction::gSelect: call(hooks.gSelect); return;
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
    if (const auto id = store.selectedPhotoID.get()) store.scheduleSelectionIdleWork(*id, 0.08);
}
