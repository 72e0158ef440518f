#include "input/KeyboardMap.h"

#include "input/InputFixture.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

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
const KeyContext onFolder{1, false, false};
const KeyContext onVideo{1, false, true};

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
        {"ctrl+return", stroke(Qt::Key_Return, ctrl), onePhoto, KeyAction::hideFullscreen},
        {"escape", stroke(Qt::Key_Escape), onePhoto, KeyAction::escape},
        {"c on one photo crops", stroke(Qt::Key_C), onePhoto, KeyAction::toggleCropMode},
        {"c on several compares", stroke(Qt::Key_C), fivePhotos, KeyAction::compare},
        {"c on a folder compares", stroke(Qt::Key_C), onFolder, KeyAction::compare},
        {"[ exposure down", stroke(Qt::Key_BracketLeft), onePhoto, KeyAction::exposureDown},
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
    };
    for (const ResolveCase& c : cases) {
        const KeyCommand got = KeyboardMap::resolve(c.stroke, c.context);
        EXPECT_EQ(got.action, c.action) << c.name;
        EXPECT_EQ(got.value, c.value) << c.name;
    }
    const KeyCommand nav = KeyboardMap::resolve(stroke(Qt::Key_Up, shift | ctrl), onePhoto);
    EXPECT_TRUE(nav.shift && nav.command);
}

class KeyboardMapEffects : public ::testing::Test {
protected:
    // Runs a key the way the key view does.
    bool press(const KeyStroke& s) {
        PhotoStore& store = *fx.store;
        const KeyCommand c = KeyboardMap::resolve(s, KeyboardMap::contextOf(store, hooks));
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
    fx.clock.advance(0.3);
    press(stroke(Qt::Key_Right));
    EXPECT_TRUE(fx.store->isKeyRepeat);
    const quint64 mid = fx.store->selectionIdleWorkItem.generation();
    NavigationTiming::release(*fx.store);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    EXPECT_EQ(fx.store->selectionIdleWorkItem.generation(), mid + 1);
    EXPECT_TRUE(fx.store->selectionIdleWorkItem.isPending());
    fx.clock.advance(0.1);
    EXPECT_FALSE(fx.store->selectionIdleWorkItem.isPending());
}

TEST_F(NavigationTimingTest, DropsCloseAndStaleRepeats) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0});
    fx.select({ids[0]}, ids[0]);
    NavigationTiming& t = NavigationTiming::shared();
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right), KeyAction::navigateRight));
    fx.clock.advance(0.05);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advance(0.01); // 10 ms after the last handled repeat
    EXPECT_FALSE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advance(0.05);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Down), KeyAction::navigateDown));
    fx.clock.advance(0.05); // a Right repeat within 0.1 s of the Down press
    EXPECT_FALSE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
    fx.clock.advance(0.1);
    EXPECT_TRUE(t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight));
}

TEST_F(NavigationTimingTest, SlowRepeatsFlushOncePerFiveSeconds) {
    fx.load({0});
    NavigationTiming& t = NavigationTiming::shared();
    int flushes = 0;
    t.flushCaches = [&] { ++flushes; };
    t.admit(*fx.store, stroke(Qt::Key_Right), KeyAction::navigateRight);
    for (int i = 0; i < 15; ++i) {
        fx.clock.advance(0.14);
        t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight);
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(t.navIntervalSamples.isEmpty());
    for (int i = 0; i < 15; ++i) {
        fx.clock.advance(0.14);
        t.admit(*fx.store, stroke(Qt::Key_Right, none, 0, true), KeyAction::navigateRight);
    }
    EXPECT_EQ(flushes, 1); // within 5 s of the first
    // A fresh press starts a new measurement.
    fx.clock.advance(0.14);
    t.admit(*fx.store, stroke(Qt::Key_Left), KeyAction::navigateLeft);
    EXPECT_TRUE(t.navIntervalSamples.isEmpty());
}

} // namespace
