#pragma once

#include <QObject>

// The wheel over a scrolled page scrolls the page. A drop-down, spin box or slider on it, or on
// any sheet, changes with the wheel only once the user has given it the keyboard (a click, Tab);
// until then the turn passes on to the page (on a sheet that does not scroll, to nothing), so a
// turn never changes a value that happens to come under the pointer. Installed once on the
// application, for every window.
class PageWheelGuard : public QObject {
    Q_OBJECT
public:
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
