// Every row of the key table, pressed as a real key in every view where it applies (the grid, the
// list, the filmstrip, the preview, fullscreen, the dual viewer, quick look) of the composed
// application on a generated shoot: the row does what the help says and nothing else changes.
// The same with the dual viewer open, and after a sort and a filter change. Then every other key
// and modifier: a key without a row does nothing at all.
#include "ComposedApp.h"
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"

#include "adjustments/DevelopStore.h"
#include "app/BrowsingView.h"
#include "app/FilterControlsBar.h"
#include "app/FullscreenView.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow2Bar.h"
#include "browser/FilmstripView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "drive/GSelectService.h"
#include "drive/KeychainService.h"
#include "input/FileClipboard.h"
#include "input/KeyBindings.h"
#include "input/QuickLookPanel.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "selection/RatingOperations.h"
#include "settings/SettingsView.h"
#include "video/VideoKeyAccess.h"
#include "video/VideoPlayerManager.h"
#include "viewer-tools/CompareView.h"
#include "viewer-tools/ShortcutHelpView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>

using KeyBindings::View;

namespace {

enum class Config { plain, dualOpen, sortedAndFiltered };

const char* configName(Config c) {
    switch (c) {
    case Config::plain: return "plain";
    case Config::dualOpen: return "dual viewer open";
    case Config::sortedAndFiltered: return "after a sort and a filter";
    }
    return "";
}

// ---- what a key may change ------------------------------------------------------------------------

struct KeyTableMarks {
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    bool pick = false;
    bool g = false;
    bool operator==(const KeyTableMarks&) const = default;
};

struct Adjust {
    double exposure = 0, temperature = 0;
    bool exposureAuto = false, wbAuto = false, curveAuto = false;
    bool operator==(const Adjust&) const = default;
};

struct State {
    QMap<QString, KeyTableMarks> marks;         // by file
    QMap<QString, Adjust> adjustments;  // by file
    QMap<QString, QString> files;       // photo and video files under the shoot, with size and time
    QString folder;
    int entries = 0;
};

// What else is on screen (for keys without a row).
struct Screen {
    std::optional<QUuid> focus;
    QSet<QUuid> selection;
    bool fullscreen = false, dual = false, quickLook = false, settings = false, visible = false;
    QString dialog;
    QStringList previews;  // zoom and overlays of every preview on screen
    bool metadataOverlay = false, clientPen = false, playing = false;
    QStringList clipboard;
    int pendingCut = 0;
    QString keyboard;  // the widget holding the keyboard
    bool operator==(const Screen&) const = default;
};

QString describe(const Screen& s) {
    return QStringLiteral("keyboard=") + s.keyboard + QStringLiteral(" focus=%1 sel=%2 full=%3 dual=%4 ql=%5 settings=%6 visible=%7 dialog=%8 previews=[%9] meta=%10 pen=%11 play=%12 clip=%13 cut=%14")
        .arg(s.focus ? s.focus->toString() : QStringLiteral("-"))
        .arg(s.selection.size())
        .arg(s.fullscreen)
        .arg(s.dual)
        .arg(s.quickLook)
        .arg(s.settings)
        .arg(s.visible)
        .arg(s.dialog)
        .arg(s.previews.join(QLatin1Char(';')))
        .arg(s.metadataOverlay)
        .arg(s.clientPen)
        .arg(s.playing)
        .arg(s.clipboard.join(QLatin1Char(',')))
        .arg(s.pendingCut);
}

// The shoot: nine photos, a video, a photo a name filter hides, and a subfolder.
QString makeShoot(const QString& root) {
    const QString shoot = root + QStringLiteral("/shoot");
    Fixtures::JpegSpec spec;
    spec.size = QSize(320, 240);
    for (int i = 1; i <= 9; ++i) {
        spec.color = QColor::fromHsv(i * 36, 160, 200);
        EXPECT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_%1.JPG").arg(1000 + i), spec));
    }
    EXPECT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/HIDE_2000.JPG"), spec));
    EXPECT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/sub/IMG_3001.JPG"), spec));
    VideoFixtures::Spec clip;
    clip.frames = 60;
    EXPECT_TRUE(VideoFixtures::write(shoot + QStringLiteral("/VID_1010.mp4"), clip));
    return shoot;
}

const QString kFocus = QStringLiteral("IMG_1005.JPG");
const QString kOther = QStringLiteral("IMG_1003.JPG");
const QString kVideo = QStringLiteral("VID_1010.mp4");

class KeyTableSession {
public:
    KeyTableSession(Config config, View view) : config_(config), view_(view), shoot_(makeShoot(dir_.path())), app_(shoot_, -1, QSize(1400, 900)) {
        Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
        KeychainService::forgetCacheForTesting();
        KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("token"));
        // The dialogs of the menu commands stand for themselves: a call is the command's effect.
        app_.window.actions().openFolder = [this] { ++opened_; };
        app_.window.actions().exportSelection = [this](const QString&) -> std::optional<QString> {
            ++exportedSelections_;
            return std::nullopt;
        };
        app_.window.chooseZipFile = [this] {
            ++zips_;
            return std::optional<QString>();
        };
        app_.window.chooseSelectionFile = [this] {
            ++imports_;
            return std::optional<QString>();
        };
        VideoPlayerManager::shared().setSavePanelForTesting([this](const QString&) {
            ++framesAsked_;
            return QString();
        });
        if (config_ == Config::sortedAndFiltered) sortAndFilter();
    }
    ~KeyTableSession() {
        QuickLookPanel::close();
        VideoPlayerManager::shared().pause();
        VideoPlayerManager::shared().setSavePanelForTesting(nullptr);
        QGuiApplication::clipboard()->clear();
        Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
        KeychainService::forgetCacheForTesting();
        GSelectService::shared().setShowSetupSheet(false);
    }

    ComposedApp& app() { return app_; }
    PhotoStore& store() { return app_.store(); }
    View view() const { return view_; }
    const QString& shoot() const { return shoot_; }
    int opened_ = 0, exportedSelections_ = 0, zips_ = 0, imports_ = 0, framesAsked_ = 0;

    // ---- photos ---------------------------------------------------------------------------------
    std::optional<PhotoItem> entry(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (QFileInfo(p.jpgURL).fileName() == name) return p;
        return std::nullopt;
    }
    QUuid id(const QString& name) { return entry(name).value().id; }
    PhotoItem item(const QString& name) { return entry(name).value(); }
    QString path(const QString& name) { return shoot_ + QLatin1Char('/') + name; }
    // Position of `name` in the visible order of the view on screen.
    int position(const QUuid& id) {
        if (view_ == View::list)
            if (auto* list = app_.window.findChild<NativeTableListView*>())
                if (const auto row = list->listModel().rowOf(id)) return *row;
        const QList<PhotoItem> shown = store().filteredPhotos();
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].id == id) return i;
        return -1;
    }
    // A selection set up without moving the keyboard (the row's starting point).
    void select(const QList<QString>& names, const QString& focus) {
        QSet<QUuid> ids;
        for (const QString& n : names) ids.insert(id(n));
        store().selectedPhotoIDs = ids;
        store().selectedPhotoID = id(focus);
        QCoreApplication::processEvents();
    }
    void setMarks(const QString& name, KeyTableMarks m) {
        store().updatePhoto(id(name), [m](PhotoItem& p) {
            p.rating = m.rating;
            p.colorLabel = m.label;
            p.isSpacePicked = m.pick;
            p.isGSelected = m.g;
        });
    }
    KeyTableMarks marksOf(const QString& name) {
        const PhotoItem p = item(name);
        return KeyTableMarks{p.rating, p.colorLabel, p.isSpacePicked, p.isGSelected};
    }
    Adjust adjustOf(const QString& file) {
        const DevelopSettings d = DevelopStore::shared().get(file);
        return Adjust{d.exposure, d.temperature, d.exposureAuto, d.wbAuto, d.curveAuto};
    }
    void setAdjust(const QString& name, double exposure) {
        DevelopSettings d;
        d.exposure = exposure;
        DevelopStore::shared().set(d, path(name));
    }
    void clearAdjust(const QString& name) { DevelopStore::shared().set(DevelopSettings{}, path(name)); }

    // ---- state ----------------------------------------------------------------------------------
    State state() {
        State s;
        for (const PhotoItem& p : store().photos()) {
            if (p.isFolder || p.isParentFolder) continue;
            s.marks.insert(p.jpgURL, KeyTableMarks{p.rating, p.colorLabel, p.isSpacePicked, p.isGSelected});
            s.adjustments.insert(p.jpgURL, adjustOf(p.jpgURL));
        }
        QDirIterator it(shoot_, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString suffix = f.suffix().toLower();
            if (suffix == QLatin1String("jpg") || suffix == QLatin1String("mp4"))
                s.files.insert(f.absoluteFilePath(), QString::number(f.size()) + QLatin1Char('@') +
                                                         QString::number(f.lastModified().toMSecsSinceEpoch()));
        }
        s.folder = store().folderURL().value_or(QString());
        s.entries = int(store().photos().size());
        return s;
    }
    Screen screen() {
        Screen s;
        s.focus = store().selectedPhotoID();
        s.selection = store().selectedPhotoIDs();
        s.fullscreen = app_.window.showFullscreen();
        s.dual = app_.window.dualWindow() != nullptr;
        s.quickLook = QuickLookPanel::instance() && QuickLookPanel::instance()->isVisible();
        s.settings = ShellTest::settingsWindow(app_.window) != nullptr;
        s.visible = app_.window.isVisible();
        if (QDialog* d = app_.window.sheets().currentDialog()) s.dialog = QString::fromLatin1(d->metaObject()->className());
        for (PhotoPreviewView* p : previews())
            s.previews << QStringLiteral("%1/%2/%3/%4/%5")
                              .arg(p->viewState().zoomPercent())
                              .arg(p->showHistogram())
                              .arg(p->showClipping())
                              .arg(p->cropMode())
                              .arg(p->showMetadata());
        s.metadataOverlay = store().showMetadataOverlay();
        s.clientPen = store().showClientPenOverlay();
        s.playing = VideoPlayerManager::shared().isPlaying();
        s.clipboard = FileClipboard::clipboardPaths();
        s.pendingCut = int(store().pendingCutPhotoIDs->size());
        if (QWidget* f = QApplication::focusWidget())
            s.keyboard = QString::fromLatin1(f->metaObject()->className()) + QLatin1Char('#') + f->objectName();
        return s;
    }
    // Every preview on screen, in every window.
    QList<PhotoPreviewView*> previews() {
        QList<PhotoPreviewView*> out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* p = qobject_cast<PhotoPreviewView*>(w); p && p->isVisible()) out << p;
        return out;
    }
    QList<PhotoPreviewView*> mainPreviews() {
        QList<PhotoPreviewView*> out;
        for (PhotoPreviewView* p : previews())
            if (!p->hideChrome()) out << p;
        return out;
    }

    // ---- the views --------------------------------------------------------------------------------
    QWidget* keyTarget() {
        if (QWidget* f = QApplication::focusWidget()) return f;
        if (QWidget* w = QApplication::activeWindow()) return w;
        return &app_.window;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(keyTarget(), Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }
    bool inView() {
        QuickLookPanel* panel = QuickLookPanel::instance();
        const bool panelOpen = panel && panel->isVisible();
        if (app_.window.sheets().currentDialog() || ShellTest::settingsWindow(app_.window) || !app_.window.isVisible()) return false;
        if ((config_ == Config::dualOpen || view_ == View::dualViewer) != (app_.window.dualWindow() != nullptr)) return false;
        if (view_ == View::quickLook) return panelOpen && QApplication::activeWindow() == panel;
        if (panelOpen) return false;
        if (view_ == View::dualViewer)
            return !app_.window.showFullscreen() && QApplication::activeWindow() == app_.window.dualWindow();
        if (QApplication::activeWindow() != &app_.window) return false;
        if ((view_ == View::fullscreen) != app_.window.showFullscreen()) return false;
        return app_.keys->currentView() == view_;
    }
    void enter() {
        if (inView()) return;
        for (int round = 0; round < 3 && !inView(); ++round) tryEnter();
        ASSERT_TRUE(inView()) << "could not enter " << KeyBindings::viewName(view_);
    }

    // ---- rows ------------------------------------------------------------------------------------
    void closeDialogs() {
        if (QDialog* d = app_.window.sheets().currentDialog()) d->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!app_.window.sheets().currentDialog(), 10000);
        if (QWidget* s = ShellTest::settingsWindow(app_.window)) s->close();
        QTRY_VERIFY_WITH_TIMEOUT(!ShellTest::settingsWindow(app_.window), 10000);
    }
    void waitForVideo() {
        QTRY_VERIFY_WITH_TIMEOUT(VideoKeyAccess(VideoPlayerManager::shared(), store()).isReady(), 30000);
    }
    // Back to the shoot after a row that opened another folder or took entries out of the list.
    void reopenShoot() {
        if (store().folderURL() != shoot_) {
            store().loadFolder(shoot_, true);
            // Loaded, and the saved marks put back (that pass rewrites the list).
            QTRY_VERIFY_WITH_TIMEOUT(store().folderURL() == shoot_ && !store().isLoading() && entry(kFocus) &&
                                         app_.parts.marksSettled(),
                                     30000);
        }
    }

private:
    void sortAndFilter() {
        // The focused photo stays focused through a sort from the menu and a typed name filter.
        const QUuid focus = id(kFocus);
        store().selectPhoto(focus, false, false);
        QMenu* sort = app_.window.browsing()->row2()->sortMenu();
        QAction* byName = nullptr;
        for (QAction* a : sort->actions())
            if (a->text() == rawValue(SortMode::nameDesc)) byName = a;
        ASSERT_NE(byName, nullptr);
        byName->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(store().sortMode(), SortMode::nameDesc);
        ASSERT_EQ(store().selectedPhotoID(), focus);
        FilterControlsBar* filters = app_.window.browsing()->row2()->filterControls();
        QTest::keyClicks(filters->searchEdit(), QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(!entryShown(QStringLiteral("HIDE_2000.JPG")), 10000);
        QCoreApplication::processEvents();
        ASSERT_EQ(store().selectedPhotoID(), focus);
    }
    bool entryShown(const QString& name) {
        for (const PhotoItem& p : store().filteredPhotos())
            if (QFileInfo(p.jpgURL).fileName() == name) return true;
        return false;
    }
    void tryEnter() {
        closeDialogs();
        QuickLookPanel::close();
        reopenShoot();
        if (!app_.window.isVisible()) {
            app_.window.show();
            app_.window.activateWindow();
            (void)QTest::qWaitForWindowActive(&app_.window);
        }
        const bool wantDual = config_ == Config::dualOpen || view_ == View::dualViewer;
        if (wantDual != (app_.window.dualWindow() != nullptr)) {
            store().showDualViewer = wantDual;
            QTRY_VERIFY_WITH_TIMEOUT((app_.window.dualWindow() != nullptr) == wantDual, 10000);
        }
        app_.window.setShowFullscreen(false);
        app_.window.activateWindow();
        (void)QTest::qWaitForWindowActive(&app_.window);
        store().viewMode = view_ == View::list ? ViewMode::list : ViewMode::grid;
        store().setLayoutMode(view_ == View::filmstrip ? LayoutMode::filmstrip : LayoutMode::gridPreview);
        QCoreApplication::processEvents();
        const QUuid focus = id(kFocus);
        if (view_ == View::list) {
            auto* list = app_.window.findChild<NativeTableListView*>();
            ASSERT_TRUE(list && QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
            list->refreshIfNeeded();
            const auto row = list->listModel().rowOf(focus);
            ASSERT_TRUE(row.has_value());
            list->scrollTo(list->listModel().index(*row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->listModel().index(*row, 1)).center());
        } else if (view_ == View::filmstrip) {
            FilmstripView* strip = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (FilmstripView* s : app_.window.findChildren<FilmstripView*>())
                    if (s->isVisible()) strip = s;
                return strip != nullptr;
            }, 10000));
            store().selectedPhotoID = focus;  // the strip shows the cells around the focus
            strip->flushUpdates();
            const int index = position(focus);
            const QRect cell = strip->slotRect(index - strip->windowStart());
            QTest::mouseClick(strip, Qt::LeftButton, {}, cell.center());
            ComposedApp::settle();
            // Selecting handed the keys to the window; a click on the strip's background between
            // two cells leaves the focus where it is and the keys with the strip.
            QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(cell.right() + 3, cell.center().y()));
        } else {
            ThumbnailCollectionView* grid = app_.grid();
            ASSERT_TRUE(grid && QTest::qWaitFor([&] { return grid->isVisible(); }, 10000));
            grid->flushUpdates();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->itemViewportRect(position(focus)).center());
        }
        QTRY_VERIFY_WITH_TIMEOUT(store().selectedPhotoID() == focus, 10000);
        switch (view_) {
        case View::preview: {
            PhotoPreviewView* p = app_.preview();
            ASSERT_NE(p, nullptr);
            QTest::mouseClick(p, Qt::LeftButton, {}, p->imageArea().center());
            break;
        }
        case View::fullscreen:
            // From the large photo: the grid has no key for it.
            QTest::mouseClick(app_.preview(), Qt::LeftButton, {}, app_.preview()->imageArea().center());
            press(Qt::Key_F, Qt::ControlModifier);
            break;
        case View::dualViewer: {
            DualViewerView* dual = app_.window.dualWindow();
            ASSERT_NE(dual, nullptr);
            dual->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dual));
            QTest::mouseClick(dual, Qt::LeftButton, {}, dual->rect().center());
            break;
        }
        case View::quickLook: {
            QTest::mouseClick(app_.preview(), Qt::LeftButton, {}, app_.preview()->imageArea().center());
            press(Qt::Key_P);
            QuickLookPanel* panel = QuickLookPanel::instance();
            ASSERT_TRUE(panel && panel->isVisible());
            panel->activateWindow();
            (void)QTest::qWaitForWindowActive(panel);
            break;
        }
        default: break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(inView(), 5000);
    }

    Config config_;
    View view_;
    QTemporaryDir dir_;
    QString shoot_;
    ComposedApp app_;
};

// ---- what each row does ------------------------------------------------------------------------------

enum class Context { photo, video, folder, multi };

struct Check {
    Context context = Context::photo;
    // Sets the row's starting point (after the selection of the context).
    std::function<void(KeyTableSession&, const KeyBindings::Key&)> prepare;
    // The row's effect.
    std::function<void(KeyTableSession&, const KeyBindings::Key&, const State&)> verify;
    // Puts back what the row opened; the next row enters its view again anyway.
    std::function<void(KeyTableSession&)> cleanup;
};

KeyTableMarks none() { return KeyTableMarks{}; }

double zoomOf(PhotoPreviewView* p) { return p->viewState().zoomPercent(); }

const QMap<QString, Check>& checks() {
    static const QMap<QString, Check> map = [] {
        QMap<QString, Check> c;
        auto photo = [](QString file) { return file; };
        Q_UNUSED(photo);

        c["exitFullscreen"] = {Context::photo, {},
                               [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_FALSE(s.app().window.showFullscreen()); }};
        c["closeQuickLook"] = {Context::photo, {}, [](KeyTableSession&, const KeyBindings::Key&, const State&) {
                                   EXPECT_FALSE(QuickLookPanel::instance()->isVisible());
                               }};
        c["zoom"] = {Context::photo,
                     [](KeyTableSession& s, const KeyBindings::Key& k) {
                         for (PhotoPreviewView* p : s.previews())
                             p->setZoomPreset(k.action == KeyAction::zoomOut ? ZoomPreset::p200 : ZoomPreset::fit);
                     },
                     [](KeyTableSession& s, const KeyBindings::Key& k, const State&) {
                         ASSERT_FALSE(s.previews().isEmpty());
                         for (PhotoPreviewView* p : s.previews()) {
                             if (k.action == KeyAction::zoomOut)
                                 EXPECT_LT(zoomOf(p), 200);
                             else
                                 EXPECT_FALSE(p->viewState().isFit());
                         }
                     },
                     [](KeyTableSession& s) {
                         for (PhotoPreviewView* p : s.previews()) p->setZoomPreset(ZoomPreset::fit);
                     }};
        // A rated photo zoomed in: the key fits it and keeps its stars.
        c["zoomFit"] = {Context::photo,
                        [](KeyTableSession& s, const KeyBindings::Key&) {
                            s.setMarks(kFocus, KeyTableMarks{3});
                            for (PhotoPreviewView* p : s.previews()) p->setZoomPreset(ZoomPreset::p200);
                        },
                        [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                            ASSERT_FALSE(s.previews().isEmpty());
                            for (PhotoPreviewView* p : s.previews()) EXPECT_TRUE(p->viewState().isFit());
                            EXPECT_EQ(s.marksOf(kFocus).rating, 3);
                        },
                        // The stars were put on the screen only: a reload by a later row drops them.
                        [](KeyTableSession& s) { s.setMarks(kFocus, none()); }};
        c["selectAll"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              EXPECT_GE(s.store().selectionCount(), 11);
                          }};
        c["deselectAll"] = {Context::multi, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                                EXPECT_EQ(s.store().selectionCount(), 0);
                            }};
        const auto helpOpen = [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ShortcutHelpView*>(s.app().window.sheets().currentDialog()), 10000);
        };
        c["helpCtrl"] = {Context::photo, {}, helpOpen};
        c["help"] = {Context::photo, {}, helpOpen};
        c["undo"] = {Context::photo,
                     [](KeyTableSession& s, const KeyBindings::Key&) {
                         s.setMarks(kFocus, none());
                         RatingOperations::setRating(s.store(), 4, s.id(kFocus));
                         ASSERT_EQ(s.marksOf(kFocus).rating, 4);
                     },
                     [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.marksOf(kFocus).rating, 0); }};
        c["fullscreen"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                               EXPECT_EQ(s.app().window.showFullscreen(), s.view() != View::fullscreen);
                           }};
        c["copyAdjustments"] = {Context::photo,
                                [](KeyTableSession& s, const KeyBindings::Key&) {
                                    DevelopStore::shared().copyToClipboard(DevelopSettings{});
                                    s.setAdjust(kFocus, 0.5);
                                },
                                [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                                    ASSERT_TRUE(DevelopStore::shared().clipboard().has_value());
                                    EXPECT_DOUBLE_EQ(DevelopStore::shared().clipboard()->exposure, 0.5);
                                },
                                [](KeyTableSession& s) { s.clearAdjust(kFocus); }};
        c["pasteAdjustments"] = {Context::photo,
                                 [](KeyTableSession& s, const KeyBindings::Key&) {
                                     DevelopSettings d;
                                     d.exposure = 0.7;
                                     DevelopStore::shared().copyToClipboard(d);
                                     s.clearAdjust(kFocus);
                                 },
                                 [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                                     EXPECT_DOUBLE_EQ(s.adjustOf(s.path(kFocus)).exposure, 0.7);
                                 },
                                 [](KeyTableSession& s) { s.clearAdjust(kFocus); }};
        c["copyFiles"] = {Context::photo, [](KeyTableSession&, const KeyBindings::Key&) { QGuiApplication::clipboard()->clear(); },
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{s.path(kFocus)});
                              EXPECT_TRUE(s.store().pendingCutPhotoIDs->isEmpty());
                          }};
        c["cutFiles"] = {Context::photo, [](KeyTableSession&, const KeyBindings::Key&) { QGuiApplication::clipboard()->clear(); },
                         [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                             EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{s.path(kFocus)});
                             EXPECT_EQ(s.store().pendingCutPhotoIDs.get(), QSet<QUuid>{s.id(kFocus)});
                         },
                         [](KeyTableSession& s) {
                             s.store().pendingCutPhotoIDs = QSet<QUuid>();
                             QGuiApplication::clipboard()->clear();
                         }};
        c["pasteFiles"] = {Context::photo,
                           [](KeyTableSession& s, const KeyBindings::Key&) {
                               // A photo from elsewhere, its name new to the shoot in every view.
                               const QString source = QFileInfo(s.shoot()).path() + QStringLiteral("/elsewhere/PASTE_%1.JPG")
                                                                                     .arg(int(s.view()));
                               ASSERT_TRUE(Fixtures::writeJpeg(source));
                               QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({source}, false));
                           },
                           [](KeyTableSession& s, const KeyBindings::Key&, const State& before) {
                               const QString pasted = s.path(QStringLiteral("PASTE_%1.JPG").arg(int(s.view())));
                               QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pasted), 20000);
                               QTRY_VERIFY_WITH_TIMEOUT(s.state().entries == before.entries + 1 && !s.store().isLoading(), 20000);
                           },
                           [](KeyTableSession&) { QGuiApplication::clipboard()->clear(); }};
        c["export"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                           QTRY_VERIFY_WITH_TIMEOUT(s.store().showExportSheet() && s.app().window.sheets().currentDialog(), 10000);
                       }};
        c["openFolder"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.opened_ = 0; },
                           [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.opened_, 1); }};
        c["openZip"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.zips_ = 0; },
                        [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.zips_, 1); }};
        c["exportSelectionFile"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.exportedSelections_ = 0; },
                                    [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.exportedSelections_, 1); }};
        c["importSelectionFile"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.imports_ = 0; },
                                    [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.imports_, 1); }};
        c["settings"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                             QTRY_VERIFY_WITH_TIMEOUT(ShellTest::settingsWindow(s.app().window) != nullptr, 10000);
                         }};
        c["quit"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                         QTRY_VERIFY_WITH_TIMEOUT(!s.app().window.isVisible(), 10000);
                     }};
        c["colorLabel"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, none()); },
                           [](KeyTableSession& s, const KeyBindings::Key& k, const State&) {
                               EXPECT_EQ(s.marksOf(kFocus).label, ColorLabel(k.value));
                           }};
        c["rating"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, none()); },
                       [](KeyTableSession& s, const KeyBindings::Key& k, const State&) { EXPECT_EQ(s.marksOf(kFocus).rating, k.value); }};
        c["ratingClear"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, KeyTableMarks{2}); },
                            [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.marksOf(kFocus).rating, 0); }};
        const auto adjustment = [](std::function<void(Adjust&, const KeyBindings::Key&)> expected, double startExposure = 0) {
            return Check{Context::photo,
                         [startExposure](KeyTableSession& s, const KeyBindings::Key&) {
                             if (startExposure != 0)
                                 s.setAdjust(kFocus, startExposure);
                             else
                                 s.clearAdjust(kFocus);
                         },
                         [expected](KeyTableSession& s, const KeyBindings::Key& k, const State& before) {
                             Adjust want = before.adjustments.value(s.path(kFocus));
                             expected(want, k);
                             EXPECT_EQ(s.adjustOf(s.path(kFocus)), want);
                         },
                         [](KeyTableSession& s) { s.clearAdjust(kFocus); }};
        };
        c["exposure"] = adjustment([](Adjust& a, const KeyBindings::Key& k) { a.exposure = k.value / 10.0; });
        c["exposureBig"] = adjustment([](Adjust& a, const KeyBindings::Key& k) { a.exposure = k.value / 10.0; });
        c["temperature"] = adjustment([](Adjust& a, const KeyBindings::Key& k) { a.temperature = k.value; });
        c["temperatureBig"] = adjustment([](Adjust& a, const KeyBindings::Key& k) { a.temperature = k.value; });
        c["autoExposure"] = adjustment([](Adjust& a, const KeyBindings::Key&) { a.exposureAuto = true; });
        c["autoWB"] = adjustment([](Adjust& a, const KeyBindings::Key&) { a.wbAuto = true; });
        c["autoCurve"] = adjustment([](Adjust& a, const KeyBindings::Key&) { a.curveAuto = true; });
        c["resetAdjustments"] = adjustment([](Adjust& a, const KeyBindings::Key&) { a = Adjust{}; }, 1.0);
        c["cropMode"] = {Context::photo, {},
                         [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                             bool any = false;
                             for (PhotoPreviewView* p : s.mainPreviews()) any = any || p->cropMode();
                             EXPECT_TRUE(any);
                         },
                         [](KeyTableSession& s) {
                             for (PhotoPreviewView* p : s.previews()) p->setCropMode(false);
                         }};
        c["playPause"] = {Context::video, [](KeyTableSession& s, const KeyBindings::Key&) { VideoPlayerManager::shared().pause(); },
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              QTRY_VERIFY_WITH_TIMEOUT(VideoPlayerManager::shared().isPlaying(), 10000);
                              EXPECT_EQ(s.marksOf(kVideo), none());
                          },
                          [](KeyTableSession&) { VideoPlayerManager::shared().pause(); }};
        c["spacePick"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, none()); },
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_EQ(s.marksOf(kFocus).rating, 5); }};
        // The highest reverse level the player reached since the row began: the one player is
        // shared by every view, and a view that hides pauses it.
        static int reverseSeen = 0;
        c["jkl"] = {Context::video,
                    [](KeyTableSession&, const KeyBindings::Key&) {
                        VideoPlayerManager& m = VideoPlayerManager::shared();
                        m.pause();
                        reverseSeen = 0;
                        static bool watching = false;
                        if (!watching) {
                            watching = true;
                            QObject::connect(&m, &VideoPlayerManager::changed, &m,
                                             [&m] { reverseSeen = std::max(reverseSeen, m.jklReverseLevel()); });
                        }
                    },
                    [](KeyTableSession&, const KeyBindings::Key& k, const State&) {
                        VideoPlayerManager& m = VideoPlayerManager::shared();
                        if (k.value == 'j') {
                            EXPECT_GE(std::max(reverseSeen, m.jklReverseLevel()), 1);
                        } else if (k.value == 'k') {
                            EXPECT_FALSE(m.isPlaying());
                        } else {
                            EXPECT_GT(m.playbackRate(), 0.f);
                        }
                    },
                    [](KeyTableSession&) { VideoPlayerManager::shared().pause(); }};
        c["exportFrame"] = {Context::video, [](KeyTableSession& s, const KeyBindings::Key&) { s.framesAsked_ = 0; },
                            [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                                QTRY_COMPARE_WITH_TIMEOUT(s.framesAsked_, 1, 10000);
                            }};
        const auto markersAt = [](double in, double out) {
            VideoPlayerManager& m = VideoPlayerManager::shared();
            m.clearMarkers();
            m.seek(in / std::max(m.duration(), 0.001));
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(m.currentTime() - in) < 0.2, 10000);
            m.markInAtCurrent();
            m.seek(out / std::max(m.duration(), 0.001));
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(m.currentTime() - out) < 0.2, 10000);
            m.markOutAtCurrent();
        };
        c["jumpToMarker"] = {Context::video,
                             [markersAt](KeyTableSession&, const KeyBindings::Key& k) {
                                 markersAt(0.5, 1.5);
                                 VideoPlayerManager& m = VideoPlayerManager::shared();
                                 // Start from the other marker.
                                 const double from = k.action == KeyAction::jumpToOut ? 0.5 : 1.5;
                                 m.seek(from / m.duration());
                                 QTRY_VERIFY_WITH_TIMEOUT(std::abs(m.currentTime() - from) < 0.2, 10000);
                             },
                             [](KeyTableSession&, const KeyBindings::Key& k, const State&) {
                                 const double want = k.action == KeyAction::jumpToOut ? 1.5 : 0.5;
                                 QTRY_VERIFY_WITH_TIMEOUT(std::abs(VideoPlayerManager::shared().currentTime() - want) < 0.2, 10000);
                             },
                             [](KeyTableSession&) { VideoPlayerManager::shared().clearMarkers(); }};
        c["clearMarker"] = {Context::video, [markersAt](KeyTableSession&, const KeyBindings::Key&) { markersAt(0.5, 1.5); },
                            [](KeyTableSession&, const KeyBindings::Key& k, const State&) {
                                const VideoMarkers m = VideoPlayerManager::shared().markers();
                                if (k.action == KeyAction::clearOutMarker) {
                                    EXPECT_TRUE(m.inSeconds && !m.outSeconds);
                                } else {
                                    EXPECT_TRUE(!m.inSeconds && m.outSeconds);
                                }
                            },
                            [](KeyTableSession&) { VideoPlayerManager::shared().clearMarkers(); }};
        c["marker"] = {Context::video, [](KeyTableSession&, const KeyBindings::Key&) { VideoPlayerManager::shared().clearMarkers(); },
                       [](KeyTableSession&, const KeyBindings::Key& k, const State&) {
                           const VideoMarkers m = VideoPlayerManager::shared().markers();
                           EXPECT_TRUE(k.action == KeyAction::markOut ? m.outSeconds.has_value() : m.inSeconds.has_value());
                       },
                       [](KeyTableSession&) { VideoPlayerManager::shared().clearMarkers(); }};
        c["clearMarkers"] = {Context::video, [markersAt](KeyTableSession&, const KeyBindings::Key&) { markersAt(0.5, 1.5); },
                             [](KeyTableSession&, const KeyBindings::Key&, const State&) {
                                 EXPECT_TRUE(VideoPlayerManager::shared().markers().isEmpty());
                             }};
        c["gSelect"] = {Context::photo, {},
                        [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                            QTRY_VERIFY_WITH_TIMEOUT(GSelectService::shared().showSetupSheet() &&
                                                         s.app().window.sheets().currentDialog(),
                                                     10000);
                        },
                        [](KeyTableSession&) { GSelectService::shared().setShowSetupSheet(false); }};
        const auto previewSwitch = [](std::function<bool(PhotoPreviewView*)> on) {
            return Check{Context::photo, {},
                         [on](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                             ASSERT_FALSE(s.mainPreviews().isEmpty());
                             for (PhotoPreviewView* p : s.mainPreviews()) EXPECT_TRUE(on(p));
                         },
                         [](KeyTableSession& s) {
                             for (PhotoPreviewView* p : s.previews()) {
                                 p->setShowHistogram(false);
                                 p->setShowClipping(false);
                             }
                         }};
        };
        c["histogram"] = previewSwitch([](PhotoPreviewView* p) { return p->showHistogram(); });
        c["clipping"] = previewSwitch([](PhotoPreviewView* p) { return p->showClipping(); });
        c["metadataOverlay"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.store().showMetadataOverlay = false; },
                                [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_TRUE(s.store().showMetadataOverlay()); },
                                [](KeyTableSession& s) { s.store().showMetadataOverlay = false; }};
        c["clientPen"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.store().showClientPenOverlay = false; },
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) { EXPECT_TRUE(s.store().showClientPenOverlay()); },
                          [](KeyTableSession& s) { s.store().showClientPenOverlay = false; }};
        c["dualViewer"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                               const bool wasOpen = s.view() == View::dualViewer || s.app().window.dualWindow();
                               Q_UNUSED(wasOpen);
                               QTRY_VERIFY_WITH_TIMEOUT(s.store().showDualViewer() == (s.app().window.dualWindow() != nullptr), 10000);
                           }};
        c["compare"] = {Context::multi, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CompareView*>(s.app().window.sheets().currentDialog()), 10000);
                        }};
        c["quickLook"] = {Context::photo, {}, [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              QuickLookPanel* panel = QuickLookPanel::instance();
                              ASSERT_NE(panel, nullptr);
                              EXPECT_EQ(panel->isVisible(), s.view() != View::quickLook);
                          }};
        const auto navigation = [](int selected) {
            return Check{Context::photo, {}, [selected](KeyTableSession& s, const KeyBindings::Key& k, const State&) {
                             const QUuid was = s.id(kFocus);
                             const auto now = s.store().selectedPhotoID();
                             ASSERT_TRUE(now.has_value());
                             const bool back = k.action == KeyAction::navigateLeft || k.action == KeyAction::navigateUp;
                             if (back) {
                                 EXPECT_LT(s.position(*now), s.position(was));
                             } else {
                                 EXPECT_GT(s.position(*now), s.position(was));
                             }
                             if (selected > 0) {
                                 EXPECT_GE(s.store().selectionCount(), selected);
                             }
                             EXPECT_TRUE(s.store().selectedPhotoIDs->contains(*now));
                         }};
        };
        c["navigate"] = navigation(0);
        c["navigateRange"] = navigation(2);
        c["navigateToggle"] = navigation(2);
        c["openEntry"] = {Context::folder, {},
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              QTRY_VERIFY_WITH_TIMEOUT(s.store().folderURL() == s.shoot() + QStringLiteral("/sub") &&
                                                           !s.store().isLoading(),
                                                       20000);
                          },
                          [](KeyTableSession& s) { s.reopenShoot(); }};
        c["pickToggle"] = {Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, none()); },
                           [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                               EXPECT_EQ(s.marksOf(kFocus), (KeyTableMarks{0, ColorLabel::none, true, false}));
                           }};
        // The G mark alone: no sign-in, no upload.
        const Check gMark{Context::photo, [](KeyTableSession& s, const KeyBindings::Key&) { s.setMarks(kFocus, none()); },
                          [](KeyTableSession& s, const KeyBindings::Key&, const State&) {
                              EXPECT_EQ(s.marksOf(kFocus), (KeyTableMarks{0, ColorLabel::none, false, true}));
                              EXPECT_EQ(s.app().window.sheets().currentDialog(), nullptr);
                          }};
        c["gMarkToggle"] = gMark;
        c["gMarkToggleList"] = gMark;
        c["trashSelection"] = {Context::photo,
                               [](KeyTableSession& s, const KeyBindings::Key&) {
                                   s.store().defaults().setBool(QStringLiteral("skipDeleteConfirm"), true);
                               },
                               [](KeyTableSession& s, const KeyBindings::Key&, const State& before) {
                                   QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(s.path(kFocus)), 10000);
                                   QTRY_VERIFY_WITH_TIMEOUT(!s.entry(kFocus).has_value(), 10000);
                                   EXPECT_EQ(s.state().entries, before.entries - 1);
                               },
                               [](KeyTableSession& s) {
                                   s.store().undo();
                                   QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(s.path(kFocus)) && s.entry(kFocus).has_value(), 10000);
                               }};
        c["removeSelection"] = {Context::photo,
                                [](KeyTableSession& s, const KeyBindings::Key&) {
                                    s.store().defaults().setBool(QStringLiteral("deleteOriginalFile"), false);
                                },
                                [](KeyTableSession& s, const KeyBindings::Key&, const State& before) {
                                    QTRY_VERIFY_WITH_TIMEOUT(!s.entry(kFocus).has_value(), 10000);
                                    EXPECT_EQ(s.state().entries, before.entries - 1);
                                    EXPECT_TRUE(QFileInfo::exists(s.path(kFocus)));
                                },
                                [](KeyTableSession& s) {
                                    s.store().undo();
                                    QTRY_VERIFY_WITH_TIMEOUT(s.entry(kFocus).has_value(), 10000);
                                }};
        return c;
    }();
    return map;
}

// Sets the row's selection, then its own starting point.
void prepareContext(KeyTableSession& s, Context context) {
    switch (context) {
    case Context::photo: s.select({kFocus}, kFocus); break;
    case Context::video:
        s.select({kVideo}, kVideo);
        s.waitForVideo();
        break;
    case Context::folder: s.select({QStringLiteral("sub")}, QStringLiteral("sub")); break;
    case Context::multi: s.select({kFocus, kOther, QStringLiteral("IMG_1007.JPG")}, kFocus); break;
    }
}

// What a row's command may change besides what is on screen.
namespace KeyRowEffect {
constexpr unsigned marks = 1;        // ratings, labels, picks, G marks
constexpr unsigned files = 2;        // photo files on disk
constexpr unsigned folder = 4;       // the open folder or the entries listed
constexpr unsigned adjustments = 8;  // develop settings
}  // namespace KeyRowEffect

unsigned keyRowEffects(const QString& id) {
    namespace E = KeyRowEffect;
    static const QHash<QString, unsigned> effects{
        {QStringLiteral("undo"), E::marks | E::files | E::folder | E::adjustments},
        {QStringLiteral("pasteAdjustments"), E::adjustments},
        {QStringLiteral("pasteFiles"), E::files | E::folder},
        {QStringLiteral("openFolder"), E::folder},
        {QStringLiteral("openZip"), E::folder},
        {QStringLiteral("importSelectionFile"), E::marks},
        {QStringLiteral("colorLabel"), E::marks},
        {QStringLiteral("rating"), E::marks},
        {QStringLiteral("ratingClear"), E::marks},
        {QStringLiteral("exposure"), E::adjustments},
        {QStringLiteral("exposureBig"), E::adjustments},
        {QStringLiteral("temperature"), E::adjustments},
        {QStringLiteral("temperatureBig"), E::adjustments},
        {QStringLiteral("autoExposure"), E::adjustments},
        {QStringLiteral("autoWB"), E::adjustments},
        {QStringLiteral("resetAdjustments"), E::adjustments},
        {QStringLiteral("autoCurve"), E::adjustments},
        {QStringLiteral("spacePick"), E::marks},
        {QStringLiteral("gSelect"), E::marks},
        {QStringLiteral("openEntry"), E::folder},
        {QStringLiteral("removeSelection"), E::files | E::folder},
        {QStringLiteral("trashSelection"), E::files | E::folder},
        {QStringLiteral("pickToggle"), E::marks},
        {QStringLiteral("gMarkToggle"), E::marks},
        {QStringLiteral("gMarkToggleList"), E::marks},
    };
    return effects.value(id, 0);
}

// Nothing but the row's own effects changed.
void expectOnly(KeyTableSession& s, const State& before, unsigned effects, const QString& what) {
    const State after = s.state();
    namespace Effect = KeyRowEffect;
    if (!(effects & Effect::marks)) {
        for (auto it = before.marks.constBegin(); it != before.marks.constEnd(); ++it)
            if (after.marks.contains(it.key())) {
                EXPECT_EQ(after.marks.value(it.key()), it.value()) << what.toStdString() << " changed the marks of " << it.key().toStdString();
            }
    }
    if (!(effects & Effect::adjustments)) {
        for (auto it = before.adjustments.constBegin(); it != before.adjustments.constEnd(); ++it)
            if (after.adjustments.contains(it.key())) {
                EXPECT_EQ(after.adjustments.value(it.key()), it.value()) << what.toStdString() << " changed the adjustments of " << it.key().toStdString();
            }
    }
    if (!(effects & Effect::files)) {
        EXPECT_EQ(after.files, before.files) << what.toStdString() << " changed files";
    }
    if (!(effects & (Effect::folder | Effect::files))) {
        EXPECT_EQ(after.folder, before.folder) << what.toStdString() << " changed the folder";
        EXPECT_EQ(after.entries, before.entries) << what.toStdString() << " changed the list";
    }
}

QString chordName(const KeyBindings::Key& k) { return KeyBindings::chordText(KeyBindings::effectiveChord(k)); }

struct Case {
    Config config;
    View view;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string n = std::string(configName(info.param.config)) + "_" + KeyBindings::viewName(info.param.view);
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

class KeyTable : public ::testing::TestWithParam<Case> {};
class KeySweep : public ::testing::TestWithParam<View> {};

std::string viewCaseName(const testing::TestParamInfo<View>& info) {
    std::string n = KeyBindings::viewName(info.param);
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

}  // namespace

// Every row that applies to the view, each of its keys, pressed where the keyboard is.
TEST_P(KeyTable, EveryRowDoesWhatTheHelpSaysAndNothingElse) {
    const Case c = GetParam();
    KeyTableSession s(c.config, c.view);
    QList<const KeyBindings::Binding*> rows;
    for (const KeyBindings::Binding& b : KeyBindings::table())
        if (b.views & unsigned(c.view)) rows << &b;
    // Taking a photo out of the list comes first: a file written into the shoot later (a video's
    // marker sidecar) makes the folder be read again, which lists the photo again. Quitting closes
    // the window: last.
    std::stable_partition(rows.begin(), rows.end(), [](const KeyBindings::Binding* b) {
        return b->id == QLatin1String("removeSelection") || b->id == QLatin1String("trashSelection");
    });
    std::stable_partition(rows.begin(), rows.end(), [](const KeyBindings::Binding* b) { return b->id != QLatin1String("quit"); });
    for (const KeyBindings::Binding* row : rows) {
        ASSERT_TRUE(checks().contains(row->id)) << "a key row without a check: " << row->id.toStdString();
        const Check& check = checks()[row->id];
        for (const KeyBindings::Key& key : row->keys) {
            const QString what = row->id + QStringLiteral(" (") + chordName(key) + QStringLiteral(") in ") +
                                 QString::fromLatin1(KeyBindings::viewName(c.view)) + QStringLiteral(", ") +
                                 QString::fromLatin1(configName(c.config));
            SCOPED_TRACE(what.toStdString());
            s.enter();
            if (HasFatalFailure()) return;
            prepareContext(s, check.context);
            if (check.prepare) check.prepare(s, key);
            QCoreApplication::processEvents();
            const State before = s.state();
            const KeyBindings::Chord chord = KeyBindings::effectiveChord(key);
            s.press(chord.key, chord.modifiers);
            check.verify(s, key, before);
            expectOnly(s, before, keyRowEffects(row->id), what);
            if (check.cleanup) check.cleanup(s);
        }
    }
}

// Every other key and modifier, in every view: a press without a row changes nothing.
TEST_P(KeySweep, KeysWithoutARowDoNothing) {
    const Case c{Config::plain, GetParam()};
    KeyTableSession s(c.config, c.view);
    QList<int> keys;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys << k;
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys << k;
    keys << Qt::Key_Space << Qt::Key_Return << Qt::Key_Enter << Qt::Key_Backspace << Qt::Key_Delete << Qt::Key_Escape
         << Qt::Key_Tab << Qt::Key_Left << Qt::Key_Right << Qt::Key_Up << Qt::Key_Down << Qt::Key_Home << Qt::Key_End
         << Qt::Key_PageUp << Qt::Key_PageDown << Qt::Key_Insert << Qt::Key_Minus << Qt::Key_Equal << Qt::Key_BracketLeft
         << Qt::Key_BracketRight << Qt::Key_Semicolon << Qt::Key_Apostrophe << Qt::Key_Comma << Qt::Key_Period
         << Qt::Key_Slash << Qt::Key_Backslash << Qt::Key_QuoteLeft << Qt::Key_F1 << Qt::Key_F2 << Qt::Key_F5;
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier,
                                          Qt::ShiftModifier,
                                          Qt::ControlModifier,
                                          Qt::AltModifier,
                                          Qt::ControlModifier | Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::AltModifier,
                                          Qt::ShiftModifier | Qt::AltModifier};
    int pressed = 0;
    for (int key : keys)
        for (Qt::KeyboardModifiers m : mods) {
            s.enter();
            if (HasFatalFailure()) return;
            if (s.store().selectedPhotoIDs() != QSet<QUuid>{s.id(kFocus)} || s.store().selectedPhotoID() != s.id(kFocus))
                s.select({kFocus}, kFocus);
            KeyStroke stroke;
            stroke.key = key;
            stroke.modifiers = m;
            if (KeyBindings::match(stroke, KeyboardMap::contextOf(s.store()), c.view)) continue;
            const QString what = KeyBindings::chordText({key, 0, m, {}}) + QStringLiteral(" in ") +
                                 QString::fromLatin1(KeyBindings::viewName(c.view));
            const State before = s.state();
            const Screen screen = s.screen();
            s.press(key, m);
            ++pressed;
            const Screen after = s.screen();
            EXPECT_TRUE(after == screen) << what.toStdString() << " changed the screen:\n  " << describe(screen).toStdString()
                                         << "\n  " << describe(after).toStdString();
            expectOnly(s, before, 0, what);
        }
    EXPECT_GT(pressed, 200);
}

// Every view a key can be pressed in.
const std::vector<View> everyView = {View::grid,       View::list,       View::filmstrip, View::preview,
                                     View::fullscreen, View::dualViewer, View::quickLook};

INSTANTIATE_TEST_SUITE_P(Views, KeyTable,
                         ::testing::ValuesIn([] {
                             std::vector<Case> cases;
                             for (Config config : {Config::plain, Config::dualOpen, Config::sortedAndFiltered})
                                 for (View view : everyView) cases.push_back({config, view});
                             return cases;
                         }()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Views, KeySweep, ::testing::ValuesIn(everyView), viewCaseName);

// The help sheet and the settings' reference list are printed from the table: every row with its
// key text and label. Where two rows answer the same chord in one view (the earlier one in some
// cases, the later one otherwise), both say when they do.
TEST(KeyTableTexts, EveryRowIsListedAndSharedKeysSayWhen) {
    int rows = 0;
    for (const auto& section : KeyBindings::referenceSections()) rows += int(section.second.size());
    EXPECT_EQ(rows, int(KeyBindings::table().size()));
    const QList<KeyBindings::Binding>& table = KeyBindings::table();
    for (const KeyBindings::Binding& b : table) {
        EXPECT_FALSE(KeyBindings::keyText(b).isEmpty()) << b.id.toStdString();
        EXPECT_FALSE(b.label.isEmpty()) << b.id.toStdString();
        EXPECT_TRUE(checks().contains(b.id)) << "a key row without a check: " << b.id.toStdString();
    }
    int shared = 0;
    for (int i = 0; i < table.size(); ++i)
        for (int j = i + 1; j < table.size(); ++j) {
            const KeyBindings::Binding& a = table[i];
            const KeyBindings::Binding& b = table[j];
            if (!(a.views & b.views)) continue;
            for (const KeyBindings::Key& ka : a.keys)
                for (const KeyBindings::Key& kb : b.keys) {
                    if (ka.key != kb.key || ka.modifiers != kb.modifiers) continue;
                    ++shared;
                    EXPECT_FALSE(a.when.isEmpty()) << a.id.toStdString() << " shares its key with " << b.id.toStdString();
                    EXPECT_FALSE(b.when.isEmpty()) << b.id.toStdString() << " shares its key with " << a.id.toStdString();
                }
        }
    EXPECT_GE(shared, 3);  // Space, C and I at least
}
