#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;
class PhotoStore;
class QWidget;

// A line protocol on standard input for end-to-end tests that run the real application in a
// separate process (crash and restart tests). Installed only when KORVANEL_TEST_DRIVER is set;
// a normal start never reads standard input. Every answer is one line starting with "@@ ".
//
//   key <sequence>   a key press and release (QKeySequence text: "3", "Space", "Right",
//                    "Ctrl+A") delivered to the focused widget as the window system would;
//                    answers "ok <file name> <rating> <label> <pick>" of the focused photo
//   state            one line of JSON: the open folder, whether it is loading, whether every
//                    mark is restored and saved, the journal number of the newest mark made and
//                    of the newest mark saved into every store, each photo's marks as the list shows them, the
//                    texts of the message boxes on screen and the toast shown (empty when none),
//                    the focused photo, the selection, the photos shown in their order, the
//                    list view's rows top to bottom, whether a window of the application is
//                    active (and its class), the class of the widget holding the keyboard, the
//                    view the main key map sees it in, the window's id, the number of steps
//                    undo can take back and whether a save is held (below)
//   hold-save <n>    the next sidecars a save writes: after the n-th the save stops where it is
//                    and stays there until the process is killed (a kill in the middle of a save)
//   open <folder>    opens the folder as the folder pane does
//   where <what>     screen position "x y" of: "photo <file name>" (its tile or row in the photo
//                    view on screen), "search", "searchClear", "star <n>", "starClear",
//                    "widget <object name>", "menu <title>" (in the menu bar), "action <object
//                    name>" (in a menu that is open); "hidden" when out of sight, "none" when absent
class TestDriver : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "KORVANEL_TEST_DRIVER";

    // `settled`: true when no restore pass runs and no save waits or runs. `savedThrough`: the
    // journal number of the newest mark a finished save wrote.
    TestDriver(PhotoStore& store, QWidget& window, std::function<bool()> settled, std::function<quint64()> savedThrough,
               QObject* parent = nullptr);

    // Handles one command line; returns the answer (tests of the driver itself).
    QByteArray handle(const QByteArray& line);
    // Told in the state: thumbnails of the folder's pass are still being made.
    std::function<bool()> thumbnailsWorking;

private:
    void readInput();
    QByteArray where(const QString& what);

    PhotoStore& store_;
    QWidget& window_;
    std::function<bool()> settled_;
    std::function<quint64()> savedThrough_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray buffer_;
    std::shared_ptr<std::atomic<bool>> saveHeld_ = std::make_shared<std::atomic<bool>>(false);
};
