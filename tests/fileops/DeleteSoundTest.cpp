// The delete sound: four players taking turns from the second one, each cut at 0.28 s, the
// system beep when the sound cannot be played, and the bundled sound itself.
#include "fileops/DeleteSound.h"

#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QFile>

TEST(DeleteSound, PlayersTakeTurnsAndAreCutShort) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QStringList log;
    int made = 0;
    int beeps = 0;
    DeleteSoundPool pool(
        [&]() -> std::optional<DeleteSoundPool::Player> {
            const int n = made++;
            return DeleteSoundPool::Player{[&log, n] { log << QString("play %1").arg(n); },
                                           [&log, n] { log << QString("stop %1").arg(n); }};
        },
        [&] { ++beeps; });
    QList<int> used;
    for (int i = 0; i < 5; ++i) {
        pool.play();
        used << pool.lastIndex();
    }
    EXPECT_EQ(used, (QList<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(made, 4);
    EXPECT_EQ(beeps, 0);

    log.clear();
    clock.advanceForTesting(0.27);
    EXPECT_TRUE(log.isEmpty());
    clock.advanceForTesting(0.01);
    // Player 1 was started again by the fifth sound: only its own later stop cuts it.
    EXPECT_EQ(log, (QStringList{"stop 2", "stop 3", "stop 0", "stop 1"}));
}

TEST(DeleteSound, MissingSoundBeeps) {
    int beeps = 0;
    DeleteSoundPool pool([]() -> std::optional<DeleteSoundPool::Player> { return std::nullopt; }, [&] { ++beeps; });
    pool.play();
    pool.play();
    EXPECT_EQ(beeps, 2);
}

TEST(DeleteSound, TheBundledSoundIsAShortWav) {
    DeleteSoundPool::shared();  // registers the resource
    QFile wav(QStringLiteral(":/sounds/delete.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray head = wav.read(44);
    EXPECT_TRUE(head.startsWith("RIFF"));
    EXPECT_EQ(head.mid(8, 4), "WAVE");
    EXPECT_LT(wav.size(), 64 * 1024);
}
