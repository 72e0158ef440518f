#include "fileops/DeleteSound.h"

#include "platform/WorkQueue.h"

#include <QApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

DeleteSoundPool::DeleteSoundPool(Factory factory, std::function<void()> beep)
    : factory_(std::move(factory)), beep_(std::move(beep)) {}

void DeleteSoundPool::build() {
    if (built_) return;
    built_ = true;
    for (int i = 0; i < poolSize && factory_; ++i)
        if (std::optional<Player> player = factory_()) players_.push_back(std::move(*player));
}

void DeleteSoundPool::play() {
    build();
    if (players_.empty()) {
        if (beep_) beep_();
        return;
    }
    index_ = (index_ + 1) % int(players_.size());
    Player& player = players_[size_t(index_)];
    if (player.stop) player.stop();
    if (player.play) player.play();
    // Cut the sound short; a later sound on the same player is not cut by this stop.
    const int used = index_;
    const unsigned long long generation = ++player.generation;
    MainQueue::asyncAfter(cutAfter, [this, used, generation] {
        Player& p = players_[size_t(used)];
        if (p.generation == generation && p.stop) p.stop();
    });
}

const QString& DeleteSoundPool::resourceURL() {
    static const QString url = QStringLiteral("qrc:/sounds/delete.wav");
    return url;
}

DeleteSoundPool& DeleteSoundPool::shared() {
    static DeleteSoundPool* pool = [] {
        initSoundResources();
        auto factory = []() -> std::optional<Player> {
            if (!QFile::exists(QStringLiteral(":/sounds/delete.wav"))) return std::nullopt;
            // Owned by the application object so that they go before the audio system does.
            auto* effect = new QSoundEffect(qApp);
            effect->setSource(QUrl(resourceURL()));
            effect->setVolume(0.6f);
            return Player{[effect] { effect->play(); }, [effect] { effect->stop(); }};
        };
        return new DeleteSoundPool(factory, [] { QApplication::beep(); });
    }();
    return *pool;
}
