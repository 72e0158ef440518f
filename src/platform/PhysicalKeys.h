#pragma once

#include <QHash>
#include <QObject>

class QKeyEvent;

// Tells a held key's repeats from new presses, however the window system delivers them. X sends
// each auto-repeat as a release and a press with one timestamp; Qt on xcb flags the press as a
// repeat only when it happens to read both at once, so a held mark key would flip at the repeat
// rate. A press of a key last released at the very moment of the press is a repeat, flagged or
// not: no hand lets go and presses again within the same millisecond. Events without a key place
// or a time (synthetic ones, other platforms) keep the platform's flag. Main thread.
class PhysicalKeys : public QObject {
public:
    // Starts watching every key event of the application; once is enough, more is harmless.
    static void install();
    // Whether a key press is an auto-repeat of a key held down.
    static bool isRepeat(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PhysicalKeys() = default;
    static PhysicalKeys* instance();
    void noteRelease(const QKeyEvent& event);

    // Key place -> time of its last release (the window system's milliseconds).
    QHash<quint32, quint64> lastRelease_;
};
