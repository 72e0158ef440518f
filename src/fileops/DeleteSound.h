#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The short sound after photos leave the list. Four prepared players take turns (1, 2, 3, 0, 1 ...)
// so that quick removals from the keyboard play without start-up delay; each sound is cut at
// 0.28 s. Without the sound resource the system beep stands in. Main thread.
class DeleteSoundPool {
public:
    struct Player {
        std::function<void()> play;  // from the start
        std::function<void()> stop;
        unsigned long long generation = 0;  // sounds started on this player
    };
    // Makes one player; nothing when it cannot.
    using Factory = std::function<std::optional<Player>()>;

    static constexpr int poolSize = 4;
    static constexpr double cutAfter = 0.28;

    DeleteSoundPool(Factory factory, std::function<void()> beep);

    void play();
    // The player used last (0 before the first sound).
    int lastIndex() const { return index_; }

    // The application's pool: players of the bundled "delete.wav", the QApplication beep.
    static DeleteSoundPool& shared();
    static void playDeleteSound() { shared().play(); }
    static const QString& resourceURL();

private:
    void build();

    Factory factory_;
    std::function<void()> beep_;
    std::vector<Player> players_;
    bool built_ = false;
    int index_ = 0;
};
