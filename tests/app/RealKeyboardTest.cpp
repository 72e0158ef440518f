// The shipped binary on a private X server with a window manager, driven through XTest with key
// and button events as a keyboard and a mouse make them: a held key comes with the server's own
// auto-repeat (a release and a press per repeat, one timestamp each), focus and activation come
// from the window manager. What QTest events cannot show: a key acts once per press, on the photo
// the photographer is on, and the list stays as the photographer left it. The marks are read back
// from the screen (the test driver) and from the sidecars (exiftool).
#include "RealWindow.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

using RealKeyboardMarks = WindowMarks;

QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& s : v.toArray()) out << s.toString();
    return out;
}

class RealKeys : public RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A quick keyboard: a one-second hold brings some 25 repeats.
        ASSERT_TRUE(x_->setRepeat(200, 30));
    }

    // IMG_<first> ... JPEGs in a folder of the session's own.
    QString shoot(const QString& name, int count, int first = 1001) {
        const QString folder = dir_.filePath(name);
        Fixtures::FolderSpec spec;
        spec.jpgOnly = count;
        spec.firstNumber = first;
        spec.jpeg.size = QSize(240, 160);
        Fixtures::makeFolder(folder, spec);
        return folder;
    }

    QStringList shown() { return strings(state().value(QStringLiteral("shown"))); }
    std::optional<QPoint> where(const QString& what) { return app_.where(what); }
    QMap<QString, RealKeyboardMarks> marks() { return app_.marks(); }
    int undoSteps() { return state().value(QStringLiteral("undoSteps")).toInt(); }
};

// Mark, label and pick keys held down for a second each, then Delete and Ctrl+Z held: each acts
// once, on the photo the key went down on. Arrows step on. The sidecars say the same.
TEST_F(RealKeys, HeldMarkLabelPickDeleteAndUndoKeysActOnce) {
    const QString folder = shoot(QStringLiteral("shoot"), 8);
    ASSERT_TRUE(start(folder, 8));
    const QStringList names = shown();
    ASSERT_EQ(names.size(), 8);
    ASSERT_EQ(focus(), names[0]);

    ASSERT_TRUE(x_->hold(QStringLiteral("4"), 1.0));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(x_->hold(QStringLiteral("7"), 1.0));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(x_->hold(QStringLiteral("space"), 1.0));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[3]; }))
        << focus().toStdString();
    EXPECT_EQ(undoSteps(), 3);
    QMap<QString, RealKeyboardMarks> m = marks();
    EXPECT_EQ(m.value(names[0]), (RealKeyboardMarks{4, {}}));
    EXPECT_EQ(m.value(names[1]), (RealKeyboardMarks{0, QStringLiteral("노랑")}));
    EXPECT_EQ(m.value(names[2]), (RealKeyboardMarks{5, {}}));

    // One photo leaves the list, the next takes the focus; one undo brings it back, marks intact.
    ASSERT_TRUE(x_->hold(QStringLiteral("Delete"), 1.0));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[4]; }));
    QStringList left = names;
    left.removeAt(3);
    EXPECT_EQ(shown(), left);
    ASSERT_TRUE(x_->hold(QStringLiteral("ctrl+z"), 1.0));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("shown"))) == names; }))
        << shown().join(' ').toStdString();
    m = marks();
    EXPECT_EQ(m.value(names[0]), (RealKeyboardMarks{4, {}}));
    EXPECT_EQ(m.value(names[1]), (RealKeyboardMarks{0, QStringLiteral("노랑")}));
    EXPECT_EQ(m.value(names[2]), (RealKeyboardMarks{5, {}}));
    EXPECT_EQ(undoSteps(), 3);

    const auto written = sidecars(folder);
    EXPECT_EQ(written.value(QFileInfo(names[0]).completeBaseName()).rating, 4);
    EXPECT_EQ(written.value(QFileInfo(names[1]).completeBaseName()).label, QStringLiteral("Yellow"));
    EXPECT_EQ(written.value(QFileInfo(names[2]).completeBaseName()).rating, 5);
    for (int i = 3; i < names.size(); ++i)
        EXPECT_EQ(written.value(QFileInfo(names[i]).completeBaseName()), ExifTool::SidecarMarks{}) << names[i].toStdString();
}

// Keys that open a view or a window, held down as a hurried hand does: the view opens once and
// stays open (its own keys do not take the repeats for new presses), the keyboard is where the
// view puts it, and no photo is marked meanwhile. The menu's own keys (settings, the export of
// the selection file) go the same way: one window each.
TEST_F(RealKeys, HeldKeysThatOpenAViewOpenItOnce) {
    const QString folder = shoot(QStringLiteral("shoot"), 6);
    ASSERT_TRUE(start(folder, 6));
    const QStringList names = shown();
    const auto windows = [](const QJsonObject& s) { return strings(s.value(QStringLiteral("windows"))); };
    const auto active = [](const QJsonObject& s) { return s.value(QStringLiteral("activeWindow")).toString(); };
    const auto view = [](const QJsonObject& s) { return s.value(QStringLiteral("keyView")).toString(); };
    struct Case {
        const char* name;
        QStringList before;  // taps that lead to the view the key is held in
        QString held;
        std::function<bool(const QJsonObject&)> open;
        QStringList close;   // taps that close what opened, back to the grid
    };
    const QList<Case> cases = {
        {"help sheet", {}, QStringLiteral("shift+slash"),
         [&](const QJsonObject& s) { return active(s) == QStringLiteral("ShortcutHelpView"); }, {QStringLiteral("Escape")}},
        {"fullscreen", {}, QStringLiteral("ctrl+f"),
         [&](const QJsonObject& s) { return view(s) == QStringLiteral("fullscreen"); }, {QStringLiteral("Escape")}},
        {"dual viewer from fullscreen", {QStringLiteral("ctrl+f")}, QStringLiteral("d"),
         [&](const QJsonObject& s) {
             return windows(s).count(QStringLiteral("DualViewerView")) == 1 && active(s) == QStringLiteral("DualViewerView") &&
                    view(s) == QStringLiteral("fullscreen");
         },
         {QStringLiteral("d"), QStringLiteral("Escape")}},
        {"quick look", {}, QStringLiteral("p"),
         [&](const QJsonObject& s) {
             return windows(s).count(QStringLiteral("QuickLookPanel")) == 1 && active(s) == QStringLiteral("QuickLookPanel");
         },
         {QStringLiteral("Escape")}},
        {"settings", {}, QStringLiteral("ctrl+comma"),
         [&](const QJsonObject& s) {
             return windows(s).count(QStringLiteral("SettingsView")) == 1 && active(s) == QStringLiteral("SettingsView");
         },
         {QStringLiteral("Escape")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& key : c.before) ASSERT_TRUE(x_->tap(key));
        ASSERT_TRUE(x_->hold(c.held, 1.0));
        EXPECT_TRUE(waitFor(c.open, 20000)) << QJsonDocument(state()).toJson().toStdString();
        // Open still once the repeats are all handled: a mark key after them goes to the view.
        for (const QString& key : c.close) ASSERT_TRUE(x_->tap(key));
        ASSERT_TRUE(waitFor([&](const QJsonObject& s) {
            return windows(s) == QStringList{QStringLiteral("MainWindow")} && active(s) == QStringLiteral("MainWindow") &&
                   view(s) != QStringLiteral("fullscreen");
        })) << QJsonDocument(state()).toJson().toStdString();
        EXPECT_EQ(focus(), names[0]);
        EXPECT_EQ(undoSteps(), 0);
    }
    // Nothing marked on the way.
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[1]; }));
    for (const RealKeyboardMarks& m : marks()) EXPECT_EQ(m, RealKeyboardMarks{});

    // With a mark to export, the menu key of the selection file's export: one file dialog.
    ASSERT_TRUE(x_->tap(QStringLiteral("1")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(names[1]).rating == 1; }));
    ASSERT_TRUE(x_->hold(QStringLiteral("ctrl+shift+e"), 1.0));
    EXPECT_TRUE(waitFor([&](const QJsonObject& s) {
        return windows(s).count(QStringLiteral("QFileDialog")) == 1 && active(s) == QStringLiteral("QFileDialog");
    }, 20000)) << QJsonDocument(state()).toJson().toStdString();
    ASSERT_TRUE(x_->tap(QStringLiteral("Escape")));
    EXPECT_TRUE(waitFor([&](const QJsonObject& s) { return windows(s) == QStringList{QStringLiteral("MainWindow")}; }));
}

// A key held down while another folder opens: its repeats mark nothing there, and the photo
// the key went down on keeps the one mark.
TEST_F(RealKeys, AKeyHeldAcrossAFolderChangeMarksOnce) {
    const QString first = shoot(QStringLiteral("first"), 4);
    const QString second = shoot(QStringLiteral("second"), 4, 2001);
    ASSERT_TRUE(start(first, 4));
    const QString marked = focus();
    ASSERT_TRUE(x_->xdotool({QStringLiteral("keydown"), QStringLiteral("3")}));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(marked).rating == 3; }));
    app_.command("open " + second.toUtf8());
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) {
        return s.value(QStringLiteral("folder")).toString() == second && !s.value(QStringLiteral("loading")).toBool() &&
               !s.value(QStringLiteral("focus")).toString().isEmpty();
    }));
    // Still held for a while in the new folder: the server keeps repeating.
    ASSERT_TRUE(x_->xdotool({QStringLiteral("sleep"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("3")}));
    // An arrow after the key: once it has moved the focus, every repeat before it was handled.
    const QStringList names = shown();
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names.value(1); }));
    for (const RealKeyboardMarks& m : marks()) EXPECT_EQ(m, RealKeyboardMarks{});
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_TRUE(sidecars(second).isEmpty());
    EXPECT_EQ(sidecars(first).value(QFileInfo(marked).completeBaseName()).rating, 3);
}

// Two photos selected, then a view that shows one of them: a held mark key marks that photo
// alone, once; the selection is as it was when the view closes.
TEST_F(RealKeys, OnePhotoViewsMarkTheShownPhotoOfASelection) {
    const QString folder = shoot(QStringLiteral("shoot"), 6);
    ASSERT_TRUE(start(folder, 6));
    const QStringList names = shown();
    ASSERT_TRUE(x_->tap(QStringLiteral("shift+Right")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) {
        return strings(s.value(QStringLiteral("selection"))) == QStringList{names[0], names[1]};
    }));
    const auto keyView = [&](const QString& view) {
        return waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("keyView")).toString() == view; });
    };
    const auto activeWindow = [&](const QString& cls) {
        return waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("activeWindow")).toString() == cls; });
    };

    ASSERT_TRUE(x_->tap(QStringLiteral("ctrl+f")));
    ASSERT_TRUE(keyView(QStringLiteral("fullscreen")));
    ASSERT_TRUE(x_->hold(QStringLiteral("2"), 1.0));
    ASSERT_TRUE(x_->tap(QStringLiteral("Escape")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("keyView")).toString() != QStringLiteral("fullscreen"); }));

    ASSERT_TRUE(x_->tap(QStringLiteral("p")));
    ASSERT_TRUE(activeWindow(QStringLiteral("QuickLookPanel")));
    ASSERT_TRUE(x_->hold(QStringLiteral("8"), 1.0));
    ASSERT_TRUE(x_->tap(QStringLiteral("Escape")));
    ASSERT_TRUE(activeWindow(QStringLiteral("MainWindow")));

    const QMap<QString, RealKeyboardMarks> m = marks();
    EXPECT_EQ(m.value(names[1]), (RealKeyboardMarks{2, QStringLiteral("초록")}));
    EXPECT_EQ(m.value(names[0]), RealKeyboardMarks{});
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_EQ(strings(state().value(QStringLiteral("selection"))), (QStringList{names[0], names[1]}));
    EXPECT_EQ(focus(), names[1]);
}

// A search, then a click on the photo it shows and the search cleared with its button: the keys
// go to that photo, not to the one focused before the search. The same with a star filter.
TEST_F(RealKeys, ClearingASearchOrAFilterKeepsThePhotoThePhotographerIsOn) {
    const QString folder = shoot(QStringLiteral("shoot"), 12);
    ASSERT_TRUE(start(folder, 12));
    const QStringList names = shown();
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[2]; }));

    ASSERT_TRUE(click(QStringLiteral("search")));
    // Typed once the field holds the keyboard, as a photographer types once the cursor blinks there.
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("keys")).toString() == QStringLiteral("QLineEdit"); }))
        << state().value(QStringLiteral("keys")).toString().toStdString();
    ASSERT_TRUE(x_->type(QFileInfo(names[7]).completeBaseName().right(4)));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("shown"))) == QStringList{names[7]}; }));
    ASSERT_TRUE(click(QStringLiteral("photo ") + names[7]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[7]; }));
    ASSERT_TRUE(click(QStringLiteral("searchClear")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("shown"))).size() == 12; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("4")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(names[7]).rating == 4; }))
        << focus().toStdString();
    EXPECT_EQ(marks().value(names[2]), RealKeyboardMarks{});
    EXPECT_EQ(focus(), names[7]);

    // Three photos at four stars, the filter on, a click on one of them, the filter off.
    for (int i : {9, 10}) {
        ASSERT_TRUE(click(QStringLiteral("photo ") + names[i]));
        ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[i]; }));
        ASSERT_TRUE(x_->tap(QStringLiteral("4")));
        ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(names[i]).rating == 4; }));
    }
    ASSERT_TRUE(click(QStringLiteral("photo ") + names[1]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[1]; }));
    ASSERT_TRUE(click(QStringLiteral("star 4")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) {
        return strings(s.value(QStringLiteral("shown"))) == QStringList{names[7], names[9], names[10]};
    })) << shown().join(' ').toStdString();
    ASSERT_TRUE(click(QStringLiteral("photo ") + names[9]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[9]; }));
    ASSERT_TRUE(click(QStringLiteral("starClear")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("shown"))).size() == 12; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("6")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return !marks().value(names[9]).label.isEmpty(); }))
        << focus().toStdString();
    EXPECT_EQ(marks().value(names[1]), RealKeyboardMarks{});
    EXPECT_EQ(focus(), names[9]);
}

// Delete takes a photo out of the list; a mark on the next one and what other programs do to the
// folder afterwards (a photo copied in, one deleted) never bring it back.
TEST_F(RealKeys, APhotoDeletedFromTheListStaysOut) {
    const QString folder = shoot(QStringLiteral("shoot"), 8);
    ASSERT_TRUE(start(folder, 8));
    const QStringList names = shown();
    ASSERT_TRUE(click(QStringLiteral("photo ") + names[4]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[4]; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("Delete")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == names[5]; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("2")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(names[5]).rating == 2; }));
    EXPECT_EQ(sidecars(folder).value(QFileInfo(names[5]).completeBaseName()).rating, 2);

    // Another program adds a photo: the folder's intake lists it, and only it.
    ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + names[0], folder + QStringLiteral("/NEW_0001.JPG")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("shown"))).contains(QStringLiteral("NEW_0001.JPG")); }));
    EXPECT_FALSE(shown().contains(names[4]));
    // Another program deletes one: the folder is read again, still without the removed photo.
    ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + names[7]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return !strings(s.value(QStringLiteral("shown"))).contains(names[7]); }));
    QStringList expected = names;
    expected.removeAll(names[4]);
    expected.removeAll(names[7]);
    expected << QStringLiteral("NEW_0001.JPG");
    expected.sort();
    QStringList now = shown();
    now.sort();
    EXPECT_EQ(now, expected);
    EXPECT_EQ(marks().value(names[5]).rating, 2);
}

// The list view: rows in its own order, newest modified first, and the arrows step to the row
// below or above on screen, held or not.
TEST_F(RealKeys, TheListViewsArrowsFollowItsRows) {
    const QString folder = shoot(QStringLiteral("shoot"), 40);
    QStringList files = QDir(folder).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < files.size(); ++i) {
        QFile f(folder + QLatin1Char('/') + files[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
    // Newest modified first: the reverse of the names.
    std::reverse(files.begin(), files.end());
    ASSERT_TRUE(start(folder, 40));
    ASSERT_TRUE(click(QStringLiteral("widget listModeButton")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("rows"))).size() == 40; }));
    EXPECT_EQ(strings(state().value(QStringLiteral("rows"))), files);

    // The list opens at the focused photo, the oldest, at its foot: the steps are taken there.
    ASSERT_TRUE(click(QStringLiteral("photo ") + files[36]));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == files[36]; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("Down")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == files[37]; }));
    ASSERT_TRUE(x_->tap(QStringLiteral("Up")));
    ASSERT_TRUE(x_->tap(QStringLiteral("Up")));
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == files[35]; }));
    // Held: up the rows, one by one, the row on screen; the release halves of the repeats do
    // not end the burst of moves. Counted between two moments of the hold itself, so the releases
    // of the taps before it (still on their way under load) do not count.
    ASSERT_TRUE(x_->keyDown(QStringLiteral("Up")));
    const bool repeating = waitFor([&](const QJsonObject& s) { return files.indexOf(s.value(QStringLiteral("focus")).toString()) < 34; });
    const int burstEnds = state().value(QStringLiteral("burstEnds")).toInt();
    const bool repeated = repeating && waitFor([&](const QJsonObject& s) { return files.indexOf(s.value(QStringLiteral("focus")).toString()) < 31; });
    const int burstEndsHeld = state().value(QStringLiteral("burstEnds")).toInt();
    ASSERT_TRUE(x_->keyUp(QStringLiteral("Up")));
    ASSERT_TRUE(repeated) << focus().toStdString();
    EXPECT_EQ(burstEndsHeld, burstEnds) << "a repeat's release ended the burst while the key was held";
    ASSERT_TRUE(x_->tap(QStringLiteral("shift+Down")));  // a witness: every repeat before it is handled
    ASSERT_TRUE(waitFor([&](const QJsonObject& s) { return strings(s.value(QStringLiteral("selection"))).size() == 2; }));
    // The hold's own release ends its burst.
    EXPECT_TRUE(waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("burstEnds")).toInt() > burstEndsHeld; }));
    EXPECT_NE(where(QStringLiteral("photo ") + focus()), std::nullopt);
}

// A menu of the menu bar open, digits and Space pressed: the menu has no use for them, and the
// photo behind it is not marked. Once Escape has closed the menu the keys mark again.
TEST_F(RealKeys, KeysWhileAMenuIsOpenMarkNothingBehindIt) {
    const QString folder = shoot(QStringLiteral("shoot"), 4);
    ASSERT_TRUE(start(folder, 4));
    const QStringList names = shown();
    ASSERT_TRUE(click(QStringLiteral("menu 셀렉")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return where(QStringLiteral("action smartCullAction")).has_value(); }));
    for (const char* key : {"3", "8", "space"}) ASSERT_TRUE(x_->tap(QString::fromLatin1(key)));
    EXPECT_TRUE(where(QStringLiteral("action smartCullAction")).has_value()) << "the menu closed";
    ASSERT_TRUE(x_->tap(QStringLiteral("Escape")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return !where(QStringLiteral("action smartCullAction")).has_value(); }))
        << app_.command("where action smartCullAction").toStdString();
    // The menu bar may keep the arrows after Escape: the next photo is clicked. Once it has the
    // focus, every key before the click was handled.
    ASSERT_TRUE(click(QStringLiteral("photo ") + names[1]));
    ASSERT_TRUE(waitForFocus(names[1])) << focus().toStdString();
    for (const RealKeyboardMarks& m : marks()) EXPECT_EQ(m, RealKeyboardMarks{});
    EXPECT_EQ(undoSteps(), 0);
    ASSERT_TRUE(x_->tap(QStringLiteral("2")));
    EXPECT_TRUE(waitFor([&](const QJsonObject&) { return marks().value(names[1]).rating == 2; }));
    EXPECT_EQ(sidecars(folder).value(QFileInfo(names[0]).completeBaseName()), ExifTool::SidecarMarks{});
}

// Quitting right after a key, before the save's wait is over: by Ctrl+Q, by the window manager's
// close (the title bar's button, Alt+F4) and by SIGTERM as a logout sends it. The application ends
// by itself, and the marks on screen are in the sidecars the moment it has, not only at the next
// opening of the folder. Each way in a window of its own.
enum class Quit { ctrlQ, windowManagersClose, sigterm };

class QuitRightAfterAKey : public RealKeys, public ::testing::WithParamInterface<Quit> {};

TEST_P(QuitRightAfterAKey, WritesItsMarks) {
    const QString folder = shoot(QStringLiteral("shoot"), 4);
    ASSERT_TRUE(start(folder, 4));
    const QStringList names = shown();
    ASSERT_TRUE(x_->tap(QStringLiteral("3")));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(x_->tap(QStringLiteral("7")));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) {
        const auto m = marks();
        return m.value(names[0]) == RealKeyboardMarks{3, {}} && m.value(names[1]) == RealKeyboardMarks{0, QStringLiteral("노랑")};
    }));
    switch (GetParam()) {
    case Quit::ctrlQ: ASSERT_TRUE(x_->tap(QStringLiteral("ctrl+q"))); break;
    case Quit::windowManagersClose: ASSERT_TRUE(x_->tap(QStringLiteral("alt+F4"))); break;
    case Quit::sigterm: app_.process().terminate(); break;
    }
    ASSERT_TRUE(app_.waitForExit());
    EXPECT_EQ(app_.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.process().exitCode(), 0);
    const QMap<QString, ExifTool::SidecarMarks> written = ExifTool::sidecarMarks(folder);
    EXPECT_EQ(written.value(QFileInfo(names[0]).completeBaseName()), (ExifTool::SidecarMarks{3, {}}));
    EXPECT_EQ(written.value(QFileInfo(names[1]).completeBaseName()), (ExifTool::SidecarMarks{0, QStringLiteral("Yellow")}));
    EXPECT_EQ(written.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitRightAfterAKey,
                         ::testing::Values(Quit::ctrlQ, Quit::windowManagersClose, Quit::sigterm),
                         [](const ::testing::TestParamInfo<Quit>& info) {
                             switch (info.param) {
                             case Quit::ctrlQ: return std::string("ctrlQ");
                             case Quit::windowManagersClose: return std::string("windowManagersClose");
                             case Quit::sigterm: return std::string("sigterm");
                             }
                             return std::string();
                         });

}  // namespace
