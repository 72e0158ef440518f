#include "input/KeyboardMap.h"

#include "input/KeyBindings.h"

#include "input/InputFixture.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>

namespace {

constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;

KeyStroke stroke(int key, Qt::KeyboardModifiers mods = none, quint32 scan = 0, bool repeat = false) {
    KeyStroke s;
    s.key = key;
    s.modifiers = mods;
    s.scanCode = scan;
    s.autoRepeat = repeat;
    return s;
}

struct ResolveCase {
    const char* name;
    KeyStroke stroke;
    KeyContext context;
    KeyAction action;
    int value = 0;
};

const KeyContext onePhoto{1, true, false};
const KeyContext fivePhotos{5, true, false};
const KeyContext onFolder{1, false, false, false, true};
const KeyContext onVideo{1, false, true};
const KeyContext onVideoNotReady{1, false, false};

TEST(KeyboardMapResolve, KeysResolveToTheirCommands) {
    const ResolveCase cases[] = {
        {"digit rates", stroke(Qt::Key_3), onePhoto, KeyAction::rating, 3},
        {"zero clears", stroke(Qt::Key_0), onePhoto, KeyAction::rating, 0},
        {"ctrl digit still rates", stroke(Qt::Key_1, ctrl), onePhoto, KeyAction::rating, 1},
        {"shift+1 by symbol", stroke(Qt::Key_Exclam, shift), onePhoto, KeyAction::rating, 1},
        {"shift+5 by position", stroke(Qt::Key_Percent, shift, 14), onePhoto, KeyAction::rating, 5},
        {"other layout: position wins", stroke(Qt::Key_Ampersand, none, 10), onePhoto, KeyAction::rating, 1},
        {"6 red", stroke(Qt::Key_6), onePhoto, KeyAction::colorLabel, int(ColorLabel::red)},
        {"7 yellow", stroke(Qt::Key_7), onePhoto, KeyAction::colorLabel, int(ColorLabel::yellow)},
        {"8 green", stroke(Qt::Key_8), onePhoto, KeyAction::colorLabel, int(ColorLabel::green)},
        {"shift+9 blue by position", stroke(Qt::Key_ParenLeft, shift, 18), onePhoto, KeyAction::colorLabel,
         int(ColorLabel::blue)},
        {"digit on a folder still resolves", stroke(Qt::Key_2), onFolder, KeyAction::rating, 2},
        {"space", stroke(Qt::Key_Space), onePhoto, KeyAction::spacePick},
        {"space on a ready video", stroke(Qt::Key_Space), onVideo, KeyAction::playPause},
        {"ctrl+a", stroke(Qt::Key_A, ctrl), onePhoto, KeyAction::selectAll},
        {"ctrl+d", stroke(Qt::Key_D, ctrl), onePhoto, KeyAction::deselectAll},
        {"d alone", stroke(Qt::Key_D), onePhoto, KeyAction::toggleDualViewer},
        {"ctrl+z", stroke(Qt::Key_Z, ctrl), onePhoto, KeyAction::undo},
        {"ctrl+=", stroke(Qt::Key_Equal, ctrl), onePhoto, KeyAction::zoomIn},
        {"ctrl+-", stroke(Qt::Key_Minus, ctrl), onePhoto, KeyAction::zoomOut},
        {"ctrl+c", stroke(Qt::Key_C, ctrl), onePhoto, KeyAction::copyFiles},
        {"ctrl+shift+c", stroke(Qt::Key_C, ctrl | shift), onePhoto, KeyAction::copyDevelop},
        {"ctrl+x", stroke(Qt::Key_X, ctrl), onePhoto, KeyAction::cutFiles},
        {"ctrl+v", stroke(Qt::Key_V, ctrl), onePhoto, KeyAction::pasteFiles},
        {"ctrl+shift+v", stroke(Qt::Key_V, ctrl | shift), onePhoto, KeyAction::pasteDevelop},
        {"ctrl+0 fits, never rates", stroke(Qt::Key_0, ctrl), onePhoto, KeyAction::zoomFit},
        {"ctrl+e exports", stroke(Qt::Key_E, ctrl), onePhoto, KeyAction::exportSheet},
        {"menu keys are the menu's", stroke(Qt::Key_O, ctrl), onePhoto, KeyAction::none},
        {"escape outside fullscreen passes", stroke(Qt::Key_Escape), onePhoto, KeyAction::none},
        {"c on one photo crops", stroke(Qt::Key_C), onePhoto, KeyAction::toggleCropMode},
        {"c on several compares", stroke(Qt::Key_C), fivePhotos, KeyAction::compare},
        {"c on a folder compares", stroke(Qt::Key_C), onFolder, KeyAction::compare},
        {"[ exposure down", stroke(Qt::Key_BracketLeft), onePhoto, KeyAction::exposureDown, -1},
        {"alt+[ is nothing", stroke(Qt::Key_BracketLeft, alt), onePhoto, KeyAction::none},
        {"alt+e", stroke(Qt::Key_E, alt), onePhoto, KeyAction::toggleExposureAuto},
        {"r resets", stroke(Qt::Key_R), onePhoto, KeyAction::resetDevelop},
        {"r on a folder passes", stroke(Qt::Key_R), onFolder, KeyAction::none},
        {"h", stroke(Qt::Key_H), onePhoto, KeyAction::toggleHistogram},
        {"shift+h", stroke(Qt::Key_H, shift), onePhoto, KeyAction::toggleClippingOverlay},
        {"ctrl+h passes", stroke(Qt::Key_H, ctrl), onePhoto, KeyAction::none},
        {"g", stroke(Qt::Key_G), onePhoto, KeyAction::gSelect},
        {"p", stroke(Qt::Key_P), onePhoto, KeyAction::quickLook},
        {"i", stroke(Qt::Key_I), onePhoto, KeyAction::toggleMetadataOverlay},
        {"?", stroke(Qt::Key_Question, shift), onePhoto, KeyAction::shortcutHelp},
        {"shift+left", stroke(Qt::Key_Left, shift), onePhoto, KeyAction::navigateLeft},
        {"ctrl+right", stroke(Qt::Key_Right, ctrl), onePhoto, KeyAction::navigateRight},
        {"return opens", stroke(Qt::Key_Return), onFolder, KeyAction::openEntry},
        {"backspace removes", stroke(Qt::Key_Backspace), onePhoto, KeyAction::removeSelection},
        {"unmapped passes", stroke(Qt::Key_Tab), onePhoto, KeyAction::none},
        {"c with two selected falls to compare", stroke(Qt::Key_C), KeyContext{2, true, false}, KeyAction::compare},
        {"shift+r is no reset", stroke(Qt::Key_R, shift), onePhoto, KeyAction::none},
        {"alt+k on a photo", stroke(Qt::Key_K, alt), onePhoto, KeyAction::toggleCurveAuto},
        {"shift+] exposure up", stroke(Qt::Key_BraceRight, shift), onePhoto, KeyAction::exposureUp, 5},
        {"\" temperature up", stroke(Qt::Key_QuoteDbl, shift), onePhoto, KeyAction::temperatureUp, 25},
        {"j on a ready video", stroke(Qt::Key_J), onVideo, KeyAction::videoScrub, 'j'},
        {"alt+k on a ready video scrubs", stroke(Qt::Key_K, alt), onVideo, KeyAction::videoScrub, 'k'},
        {"l on a ready video", stroke(Qt::Key_L), onVideo, KeyAction::videoScrub, 'l'},
        {"s exports the frame", stroke(Qt::Key_S), onVideo, KeyAction::exportFrame},
        {"i marks in", stroke(Qt::Key_I), onVideo, KeyAction::markIn},
        {"shift+i jumps to in", stroke(Qt::Key_I, shift | alt), onVideo, KeyAction::jumpToIn},
        {"alt+i clears in", stroke(Qt::Key_I, alt), onVideo, KeyAction::clearInMarker},
        {"o marks out", stroke(Qt::Key_O), onVideo, KeyAction::markOut},
        {"shift+o jumps to out", stroke(Qt::Key_O, shift), onVideo, KeyAction::jumpToOut},
        {"alt+o clears out", stroke(Qt::Key_O, alt), onVideo, KeyAction::clearOutMarker},
        {"x clears markers", stroke(Qt::Key_X), onVideo, KeyAction::clearMarkers},
        {"shift+x on a video passes", stroke(Qt::Key_X, shift), onVideo, KeyAction::none},
        {"ctrl+i on a video passes", stroke(Qt::Key_I, ctrl), onVideo, KeyAction::none},
        {"i on a video not ready", stroke(Qt::Key_I), onVideoNotReady, KeyAction::toggleMetadataOverlay},
        {"j on a video not ready passes", stroke(Qt::Key_J), onVideoNotReady, KeyAction::none},
        {"space on a video not ready", stroke(Qt::Key_Space), KeyContext{1, false, false, true}, KeyAction::playPause},
        {"p by position", stroke(0x0417 /* З */, none, 33), onePhoto, KeyAction::quickLook},
        {"[ by position", stroke(0x0425 /* Х */, none, 34), onePhoto, KeyAction::exposureDown, -1},
        {"ctrl+c by position", stroke(0x0421 /* С */, ctrl, 54), onePhoto, KeyAction::copyFiles},
    };
    for (const ResolveCase& c : cases) {
        const KeyCommand got = KeyboardMap::resolve(c.stroke, c.context, KeyBindings::View::preview);
        EXPECT_EQ(got.action, c.action) << c.name;
        EXPECT_EQ(got.value, c.value) << c.name;
    }
    const KeyCommand nav = KeyboardMap::resolve(stroke(Qt::Key_Up, shift | ctrl), onePhoto, KeyBindings::View::preview);
    EXPECT_TRUE(nav.shift && nav.command);
    // Escape and Ctrl+Return leave fullscreen, in fullscreen; Escape closes quick look there.
    using View = KeyBindings::View;
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_Escape), onePhoto, View::fullscreen).action, KeyAction::hideFullscreen);
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_Return, ctrl), onePhoto, View::fullscreen).action,
              KeyAction::hideFullscreen);
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_Return, ctrl), onePhoto, View::preview).action, KeyAction::none);
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_Escape), onePhoto, View::quickLook).action, KeyAction::closeQuickLook);
}

class KeyboardMapEffects : public ::testing::Test {
protected:
    // Runs a key the way the key view does.
    bool press(const KeyStroke& s) {
        PhotoStore& store = *fx.store;
        const KeyCommand c = KeyboardMap::resolve(s, KeyboardMap::contextOf(store, hooks), KeyBindings::View::preview);
        if (c.isNavigationStage()) {
            if (!NavigationTiming::shared().admit(store, s, c.action)) return true;
            if (c.action == KeyAction::none) return false;
        }
        KeyboardMap::perform(store, c, hooks);
        return true;
    }
    InputFixture fx;
    KeyHooks hooks;
};

TEST_F(KeyboardMapEffects, MarksOnTheFocusedPhotoAndTheSelection) {
    struct Case {
        const char* name;
        QList<int> ratings;
        int selected;          // how many of the first photos are selected; the focus is the first
        KeyStroke key;
        QList<int> expectRatings;
        std::optional<ColorLabel> expectLabel; // of every selected photo
    };
    const Case cases[] = {
        {"digit sets", {0, 0}, 1, stroke(Qt::Key_4), {4, 0}, {}},
        {"same digit clears", {3, 0}, 1, stroke(Qt::Key_3), {0, 0}, {}},
        {"shift+1 rates 1", {0, 0}, 1, stroke(Qt::Key_Exclam, shift), {1, 0}, {}},
        {"digit on a selection sets all", {3, 1, 0}, 2, stroke(Qt::Key_3), {3, 3, 0}, {}},
        {"space sets 5", {2, 0}, 1, stroke(Qt::Key_Space), {5, 0}, {}},
        {"space on 5 clears", {5, 0}, 1, stroke(Qt::Key_Space), {0, 0}, {}},
        {"space: focus decides for all", {5, 2, 0}, 2, stroke(Qt::Key_Space), {0, 0, 0}, {}},
        {"space: focus not 5 sets all", {1, 5, 0}, 2, stroke(Qt::Key_Space), {5, 5, 0}, {}},
        {"6 labels red", {0, 0}, 1, stroke(Qt::Key_6), {0, 0}, ColorLabel::red},
        {"9 labels a selection blue", {0, 0, 0}, 3, stroke(Qt::Key_9), {0, 0, 0}, ColorLabel::blue},
    };
    for (const Case& c : cases) {
        const QList<QUuid> ids = fx.load(c.ratings);
        QSet<QUuid> sel;
        for (int i = 0; i < c.selected; ++i) sel.insert(ids[i]);
        fx.select(sel, ids[0]);
        EXPECT_TRUE(press(c.key)) << c.name;
        for (int i = 0; i < ids.size(); ++i) EXPECT_EQ(fx.at(ids[i]).rating, c.expectRatings[i]) << c.name << " #" << i;
        if (c.expectLabel) {
            for (const QUuid& id : sel) EXPECT_EQ(fx.at(id).colorLabel, *c.expectLabel) << c.name;
        }
    }
}

TEST_F(KeyboardMapEffects, SecondPressOfALabelClearsIt) {
    const QList<QUuid> ids = fx.load({0});
    fx.select({ids[0]}, ids[0]);
    press(stroke(Qt::Key_7));
    EXPECT_EQ(fx.at(ids[0]).colorLabel, ColorLabel::yellow);
    press(stroke(Qt::Key_7));
    EXPECT_EQ(fx.at(ids[0]).colorLabel, ColorLabel::none);
}

TEST_F(KeyboardMapEffects, FolderFocusConsumesRatingsButNotLabels) {
    const QList<QUuid> ids = fx.load({0});
    fx.select({fx.folderID, ids[0]}, fx.folderID);
    EXPECT_TRUE(press(stroke(Qt::Key_4)));
    EXPECT_TRUE(press(stroke(Qt::Key_Space)));
    EXPECT_EQ(fx.at(ids[0]).rating, 0);
    // The label reaches the store, which never marks folder rows.
    EXPECT_TRUE(press(stroke(Qt::Key_6)));
    EXPECT_EQ(fx.at(ids[0]).colorLabel, ColorLabel::red);
    EXPECT_EQ(fx.at(fx.folderID).colorLabel, ColorLabel::none);
}

TEST_F(KeyboardMapEffects, SelectionUndoAndNotifications) {
    const QList<QUuid> ids = fx.load({0, 0, 0});
    fx.select({ids[0]}, ids[0]);
    press(stroke(Qt::Key_A, ctrl));
    EXPECT_EQ(fx.store->selectionCount(), 4); // folder row and photos, not the parent row
    press(stroke(Qt::Key_D, ctrl));
    EXPECT_EQ(fx.store->selectionCount(), 0);

    fx.select({ids[1]}, ids[1]);
    press(stroke(Qt::Key_2));
    EXPECT_EQ(fx.at(ids[1]).rating, 2);
    press(stroke(Qt::Key_Z, ctrl));
    EXPECT_EQ(fx.at(ids[1]).rating, 0);

    QStringList posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QString(), Delivery::Direct, [&](const Notification& n) { posted << n.name; });
    press(stroke(Qt::Key_Plus, ctrl));
    press(stroke(Qt::Key_H));
    press(stroke(Qt::Key_H, shift));
    press(stroke(Qt::Key_C));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, (QStringList{"zoomIn", "toggleHistogram", "toggleClippingOverlay", "toggleCropMode"}));
}

TEST_F(KeyboardMapEffects, CompareOpensOnlyForTwoToFour) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0});
    fx.select({ids[0], ids[1], ids[2], ids[3], ids[4]}, ids[0]);
    press(stroke(Qt::Key_C));
    EXPECT_FALSE(fx.store->showCompare.get());
    fx.select({ids[0], ids[1]}, ids[0]);
    press(stroke(Qt::Key_C));
    EXPECT_TRUE(fx.store->showCompare.get());
}

TEST_F(KeyboardMapEffects, RemoveSkipsFolderOnlySelections) {
    const QList<QUuid> ids = fx.load({0});
    int calls = 0;
    hooks.removeSelection = [&](PhotoStore&, const QSet<QUuid>&, bool) { ++calls; };
    fx.select({fx.folderID}, fx.folderID);
    EXPECT_TRUE(press(stroke(Qt::Key_Delete)));
    EXPECT_EQ(calls, 0);
    fx.select({fx.folderID, ids[0]}, ids[0]);
    press(stroke(Qt::Key_Backspace));
    EXPECT_EQ(calls, 1);
}

TEST_F(KeyboardMapEffects, UnmappedKeysPassOn) {
    fx.load({0});
    EXPECT_FALSE(press(stroke(Qt::Key_Tab)));
    EXPECT_FALSE(press(stroke(Qt::Key_Q, ctrl)));
}

// ---- services of the map, faked ---------------------------------------------------------------

class FakeDevelop : public DevelopAccess {
public:
    DevelopKeyFields get(const QString& url) override { return records.value(url); }
    void set(const QString& url, const DevelopKeyFields& f) override {
        ++writes;
        DevelopKeyFields stored = f;
        stored.isDefault = false;
        records.insert(url, stored);
    }
    void resetToDefault(const QString& url) override {
        ++writes;
        records.insert(url, DevelopKeyFields{});
    }
    bool hasClipboard() const override { return clipboard.has_value(); }
    void copyToClipboard(const QString& url) override { clipboard = url; }
    int pasteFromClipboard(const QStringList& urls) override {
        pasted = urls;
        ++pastes;
        return int(urls.size());
    }

    QHash<QString, DevelopKeyFields> records;
    int writes = 0;
    std::optional<QString> clipboard;
    QStringList pasted;
    int pastes = 0;
};

class FakeGSelect : public GSelectControl {
public:
    bool isActive() const override { return active; }
    void requestStartSession() override { ++sessionRequests; }
    QSet<QUuid> gSelectMultiple(const QList<PhotoItem>& photos) override {
        for (const PhotoItem& p : photos) multiple.insert(p.id);
        return multiple;
    }
    bool toggleGSelect(const PhotoItem& photo) override {
        toggled << photo.id;
        if (!refuse && !marked.remove(photo.id)) marked.insert(photo.id);
        return marked.contains(photo.id);
    }

    bool active = true;
    bool refuse = false;  // as a session without a token answers
    int sessionRequests = 0;
    QSet<QUuid> multiple;
    QList<QUuid> toggled;
    QSet<QUuid> marked;
};

class FakePlayer : public VideoPlayerControl {
public:
    bool isReady() const override { return ready; }
    void togglePlayPause() override { calls << "playPause"; }
    void jklScrub(QChar key) override { calls << QStringLiteral("scrub ") + key; }
    void exportCurrentFrame() override { calls << "export"; }
    void markInAtCurrent() override { calls << "markIn"; }
    void markOutAtCurrent() override { calls << "markOut"; }
    void jumpToIn() override { calls << "jumpToIn"; }
    void jumpToOut() override { calls << "jumpToOut"; }
    void clearInMarker() override { calls << "clearIn"; }
    void clearOutMarker() override { calls << "clearOut"; }
    void clearMarkers() override { calls << "clearMarkers"; }

    bool ready = true;
    QStringList calls;
};

TEST_F(KeyboardMapEffects, VideoKeysDriveAReadyPlayerOnly) {
    auto player = std::make_shared<FakePlayer>();
    hooks.videoPlayer = player;
    struct Case {
        const char* name;
        bool ready;
        KeyStroke key;
        QStringList calls;
        int rating;     // of the video afterwards (starts at 0)
        bool metadata;  // the metadata overlay switched
    };
    const Case cases[] = {
        {"space plays", true, stroke(Qt::Key_Space), {"playPause"}, 0, false},
        {"space on a player not ready marks nothing", false, stroke(Qt::Key_Space), {}, 0, false},
        {"j", true, stroke(Qt::Key_J), {"scrub j"}, 0, false},
        {"k", true, stroke(Qt::Key_K), {"scrub k"}, 0, false},
        {"l", true, stroke(Qt::Key_L), {"scrub l"}, 0, false},
        {"s", true, stroke(Qt::Key_S), {"export"}, 0, false},
        {"i", true, stroke(Qt::Key_I), {"markIn"}, 0, false},
        {"shift+i", true, stroke(Qt::Key_I, shift), {"jumpToIn"}, 0, false},
        {"alt+i", true, stroke(Qt::Key_I, alt), {"clearIn"}, 0, false},
        {"o", true, stroke(Qt::Key_O), {"markOut"}, 0, false},
        {"shift+o", true, stroke(Qt::Key_O, shift), {"jumpToOut"}, 0, false},
        {"alt+o", true, stroke(Qt::Key_O, alt), {"clearOut"}, 0, false},
        {"x", true, stroke(Qt::Key_X), {"clearMarkers"}, 0, false},
        {"i on a player not ready shows metadata", false, stroke(Qt::Key_I), {}, 0, true},
        {"j on a player not ready does nothing", false, stroke(Qt::Key_J), {}, 0, false},
    };
    for (const Case& c : cases) {
        const QList<QUuid> ids = fx.load({0, 0}, true);
        fx.select({ids[1]}, ids[1]);
        ASSERT_TRUE(fx.at(ids[1]).isVideoFile());
        player->ready = c.ready;
        player->calls.clear();
        const bool metadataBefore = fx.store->showMetadataOverlay.get();
        press(c.key);
        EXPECT_EQ(player->calls, c.calls) << c.name;
        EXPECT_EQ(fx.at(ids[1]).rating, c.rating) << c.name;
        EXPECT_EQ(fx.store->showMetadataOverlay.get() != metadataBefore, c.metadata) << c.name;
    }
}

TEST_F(KeyboardMapEffects, GSelectStartsASessionOrMarks) {
    auto service = std::make_shared<FakeGSelect>();
    const QList<QUuid> ids = fx.load({0, 0, 0});

    // No service: consumed, nothing happens.
    fx.select({ids[0]}, ids[0]);
    EXPECT_TRUE(press(stroke(Qt::Key_G)));
    EXPECT_FALSE(fx.at(ids[0]).isGSelected);

    hooks.gSelect = service;
    service->active = false;
    press(stroke(Qt::Key_G));
    EXPECT_EQ(service->sessionRequests, 1);
    EXPECT_TRUE(service->toggled.isEmpty());
    EXPECT_FALSE(fx.at(ids[0]).isGSelected);

    service->active = true;
    press(stroke(Qt::Key_G));
    press(stroke(Qt::Key_G, shift));
    EXPECT_EQ(service->toggled, (QList<QUuid>{ids[0], ids[0]}));
    EXPECT_FALSE(fx.at(ids[0]).isGSelected); // toggled on, then off again
    press(stroke(Qt::Key_G));
    EXPECT_TRUE(fx.at(ids[0]).isGSelected);
    // A refused toggle leaves the mark as the session has it.
    service->refuse = true;
    press(stroke(Qt::Key_G));
    EXPECT_TRUE(fx.at(ids[0]).isGSelected);
    service->refuse = false;

    // Several: marked on, never off, and the folder row is left out.
    fx.select({ids[0], ids[1], fx.folderID}, ids[1]);
    press(stroke(Qt::Key_G));
    EXPECT_EQ(service->multiple, (QSet<QUuid>{ids[0], ids[1]}));
    EXPECT_TRUE(fx.at(ids[0]).isGSelected);
    EXPECT_TRUE(fx.at(ids[1]).isGSelected);
    EXPECT_FALSE(fx.at(ids[2]).isGSelected);
    EXPECT_FALSE(fx.store->_suppressDidSet);

    // Nothing focused: no call, no change.
    fx.select({}, std::nullopt);
    EXPECT_TRUE(press(stroke(Qt::Key_G)));
    EXPECT_EQ(service->toggled.size(), 4);
}

TEST_F(KeyboardMapEffects, DevelopStepsOfTheFocusedPhoto) {
    auto develop = std::make_shared<FakeDevelop>();
    hooks.develop = develop;
    struct Case {
        const char* name;
        DevelopKeyFields before;
        KeyStroke key;
        double exposure;
        double temperature;
        int writes;
    };
    const auto fields = [](double exposure, double temperature) {
        DevelopKeyFields f;
        f.exposure = exposure;
        f.temperature = temperature;
        f.isDefault = exposure == 0 && temperature == 0;
        return f;
    };
    const Case cases[] = {
        {"[ snaps 0.14 to the grid, then steps", fields(0.14, 0), stroke(Qt::Key_BracketLeft), 0.0, 0, 1},
        {"shift+] stops at 3.0", fields(2.8, 0), stroke(Qt::Key_BraceRight, shift), 3.0, 0, 1},
        {"] at 3.0 stays", fields(3.0, 0), stroke(Qt::Key_BracketRight), 3.0, 0, 1},
        {"shift+[ stops at -3.0", fields(-2.9, 0), stroke(Qt::Key_BraceLeft, shift), -3.0, 0, 1},
        {"a half rounds away from zero", fields(0.25, 0), stroke(Qt::Key_BracketRight), 0.4, 0, 1},
        {"a negative half too", fields(-0.25, 0), stroke(Qt::Key_BracketLeft), -0.4, 0, 1},
        {"' warms by 5", fields(0, 10), stroke(Qt::Key_Apostrophe), 0, 15, 1},
        {"' stops at 100", fields(0, 98), stroke(Qt::Key_Apostrophe), 0, 100, 1},
        {"shift+; stops at -100", fields(0, -90), stroke(Qt::Key_Colon, shift), 0, -100, 1},
        {"shift+; cools by 25", fields(0, 0), stroke(Qt::Key_Colon, shift), 0, -25, 1},
        {"r on unchanged settings writes nothing", fields(0, 0), stroke(Qt::Key_R), 0, 0, 0},
        {"r resets", fields(1.5, 30), stroke(Qt::Key_R), 0, 0, 1},
        {"alt+[ is no step", fields(0.5, 0), stroke(Qt::Key_BracketLeft, alt), 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        const QList<QUuid> ids = fx.load({0, 0});
        fx.select({ids[0]}, ids[0]);
        const QString file = fx.at(ids[0]).jpgURL;
        develop->records = {{file, c.before}};
        develop->writes = 0;
        press(c.key);
        const DevelopKeyFields after = develop->records.value(file);
        EXPECT_DOUBLE_EQ(after.exposure, c.exposure) << c.name;
        EXPECT_DOUBLE_EQ(after.temperature, c.temperature) << c.name;
        EXPECT_EQ(develop->writes, c.writes) << c.name;
    }

    // The auto switches toggle and keep the other fields.
    const QList<QUuid> ids = fx.load({0});
    fx.select({ids[0]}, ids[0]);
    const QString file = fx.at(ids[0]).jpgURL;
    develop->records = {{file, fields(0.7, 0)}};
    press(stroke(Qt::Key_E, alt));
    press(stroke(Qt::Key_W, alt | ctrl));
    press(stroke(Qt::Key_K, alt | shift));
    press(stroke(Qt::Key_K, alt));
    const DevelopKeyFields f = develop->records.value(file);
    EXPECT_TRUE(f.exposureAuto);
    EXPECT_TRUE(f.wbAuto);
    EXPECT_FALSE(f.curveAuto);
    EXPECT_DOUBLE_EQ(f.exposure, 0.7);

    // A folder row has no settings: its keys pass on.
    develop->writes = 0;
    fx.select({fx.folderID}, fx.folderID);
    EXPECT_FALSE(press(stroke(Qt::Key_BracketRight)));
    EXPECT_EQ(develop->writes, 0);
}

TEST_F(KeyboardMapEffects, DevelopCopyAndPaste) {
    const QList<QUuid> ids = fx.load({0, 0, 0}, true);
    const QString a = fx.at(ids[0]).jpgURL, b = fx.at(ids[1]).jpgURL;
    const auto copy = stroke(Qt::Key_C, ctrl | shift);
    const auto paste = stroke(Qt::Key_V, ctrl | shift);

    // Without the service both keys are consumed and do nothing.
    fx.select({ids[0]}, ids[0]);
    EXPECT_TRUE(press(copy));
    EXPECT_TRUE(press(paste));

    auto develop = std::make_shared<FakeDevelop>();
    hooks.develop = develop;
    // What the preview is told to show after each key; empty when nothing was said.
    QStringList said;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("korvanelAdjustmentToast"), Delivery::Direct,
        [&](const Notification& n) { said << n.object.toString(); });
    const auto toast = [&] { return said.isEmpty() ? QString() : said.takeLast(); };

    // An empty clipboard and a default record: nothing pasted or copied, nothing said.
    press(paste);
    EXPECT_EQ(develop->pastes, 0);
    press(copy);
    EXPECT_FALSE(develop->clipboard);
    EXPECT_EQ(said, QStringList());

    DevelopKeyFields changed;
    changed.exposure = 0.5;
    changed.isDefault = false;
    develop->records.insert(a, changed);
    press(copy);
    EXPECT_EQ(develop->clipboard, a);
    EXPECT_EQ(toast(), "보정값 복사됨");

    // Nothing selected: nothing to paste on, and the count says so.
    fx.select({}, std::nullopt);
    press(paste);
    EXPECT_TRUE(develop->pasted.isEmpty());
    EXPECT_EQ(toast(), "0장에 보정값 적용됨");

    // Several: the photos only, not the folder row or the video; one photo is counted too.
    fx.select({ids[0], ids[1], ids[2], fx.folderID}, ids[0]);
    press(paste);
    EXPECT_EQ(QSet<QString>(develop->pasted.begin(), develop->pasted.end()), (QSet<QString>{a, b}));
    EXPECT_EQ(toast(), "2장에 보정값 적용됨");
    fx.select({ids[1]}, ids[1]);
    press(paste);
    EXPECT_EQ(develop->pasted, QStringList{b});
    EXPECT_EQ(toast(), "1장에 보정값 적용됨");

    // A focused video takes nothing and gives nothing; the clipboard keeps the photo's record.
    fx.select({ids[2]}, ids[2]);
    press(paste);
    EXPECT_TRUE(develop->pasted.isEmpty());
    EXPECT_EQ(toast(), "0장에 보정값 적용됨");
    press(copy);
    EXPECT_EQ(develop->clipboard, a);
    EXPECT_EQ(toast(), QString());

    // The list shows no preview: the window says the same words.
    fx.store->viewMode = ViewMode::list;
    fx.select({ids[0]}, ids[0]);
    press(copy);
    EXPECT_EQ(fx.store->toastMessage.get(), "보정값 복사됨");
    EXPECT_EQ(toast(), QString());
    NotificationCenter::defaultCenter().removeObserver(token);
}

class NavigationTimingTest : public KeyboardMapEffects {};

TEST_F(NavigationTimingTest, RepeatFlagAndIdleWorkOnRelease) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0});
    fx.select({ids[0]}, ids[0]);
    // A single isolated press: no repeat, release schedules nothing.
    press(stroke(Qt::Key_Right));
    EXPECT_FALSE(fx.store->isKeyRepeat);
    const quint64 before = fx.store->selectionIdleWorkItem.generation();
    NavigationTiming::release(*fx.store);
    EXPECT_EQ(fx.store->selectionIdleWorkItem.generation(), before);

    // A quick second press counts as repeat; its release schedules the idle work once.
    fx.clock.advanceForTesting(0.3);
    press(stroke(Qt::Key_Right));
    EXPECT_TRUE(fx.store->isKeyRepeat);
    const quint64 mid = fx.store->selectionIdleWorkItem.generation();
    NavigationTiming::release(*fx.store);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    EXPECT_EQ(fx.store->selectionIdleWorkItem.generation(), mid + 1);
    EXPECT_TRUE(fx.store->selectionIdleWorkItem.isPending());
    fx.clock.advanceForTesting(0.1);
    EXPECT_FALSE(fx.store->selectionIdleWorkItem.isPending());
}

// A held arrow as X delivers it: every repeat a release and a press with one timestamp, neither
// flagged. The releases in between leave the burst alone; the last one ends it once no repeat
// follows, or at once when a new press comes first. A release without a key place or a time (a
// synthetic event) ends it at once.
TEST_F(NavigationTimingTest, ARepeatsReleaseHalfLeavesTheBurstAlone) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0, 0, 0});
    fx.select({ids[0]}, ids[0]);
    NavigationTiming& t = NavigationTiming::shared();
    t.resetForTesting();
    constexpr quint32 right = 114;
    quint64 time = 9'000'000;
    const auto release = [&](quint32 scan, quint64 at) {
        QKeyEvent e(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, scan, 0, 0);
        e.setTimestamp(at);
        NavigationTiming::keyReleased(*fx.store, e);
    };
    press(stroke(Qt::Key_Right, none, right));
    for (int i = 0; i < 4; ++i) {
        fx.clock.advanceForTesting(0.033);
        time += 33;
        release(right, time);
        press(stroke(Qt::Key_Right, none, right, true));
        EXPECT_TRUE(fx.store->isKeyRepeat) << i;
        EXPECT_TRUE(fx.store->isNavigationBurst) << i;
    }
    EXPECT_EQ(t.burstEndsByRelease, 0);
    EXPECT_EQ(fx.store->selectedPhotoID(), ids[5]);
    // Let go: the burst ends once no repeat came.
    time += 20;
    release(right, time);
    fx.clock.advanceForTesting(0.1);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    EXPECT_EQ(t.burstEndsByRelease, 1);

    // Let go and pressed again at once: the release takes effect before the new press.
    press(stroke(Qt::Key_Left, none, right - 1));
    release(right - 1, time + 100);
    press(stroke(Qt::Key_Left, none, right - 1));
    EXPECT_EQ(t.burstEndsByRelease, 2);
    // A synthetic release ends the burst at once.
    release(0, 0);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    EXPECT_EQ(t.burstEndsByRelease, 3);
}

TEST_F(NavigationTimingTest, DropsCloseAndStaleRepeats) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0});
    fx.select({ids[0]}, ids[0]);
    NavigationTiming& t = NavigationTiming::shared();
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right), KeyAction::navigateRight));
    fx.clock.advanceForTesting(0.05);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advanceForTesting(0.01); // 10 ms after the last handled repeat
    EXPECT_FALSE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advanceForTesting(0.05);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Down), KeyAction::navigateDown));
    fx.clock.advanceForTesting(0.05); // a Right repeat within 0.1 s of the Down press
    EXPECT_FALSE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advanceForTesting(0.1);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
}

TEST_F(NavigationTimingTest, SlowRepeatsFlushOncePerFiveSeconds) {
    fx.load({0});
    NavigationTiming& t = NavigationTiming::shared();
    int flushes = 0;
    t.flushCaches = [&] { ++flushes; };
    t.admit(*fx.store, stroke(Qt::Key_Right), KeyAction::navigateRight);
    for (int i = 0; i < 15; ++i) {
        fx.clock.advanceForTesting(0.14);
        t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight);
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(t.navIntervalSamples.isEmpty());
    for (int i = 0; i < 15; ++i) {
        fx.clock.advanceForTesting(0.14);
        t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight);
    }
    EXPECT_EQ(flushes, 1); // within 5 s of the first
    // A fresh press starts a new measurement.
    fx.clock.advanceForTesting(0.14);
    t.admit(*fx.store, stroke(Qt::Key_Left), KeyAction::navigateLeft);
    EXPECT_TRUE(t.navIntervalSamples.isEmpty());
}

} // namespace
