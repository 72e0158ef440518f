#include "app/VideoWiring.h"

#include "input/KeyboardMap.h"
#include "preview/PhotoPreviewView.h"
#include "store/LastingMessage.h"
#include "store/PhotoStore.h"
#include "video/VideoKeyAccess.h"
#include "video/VideoPlayerManager.h"
#include "video/VideoPlayerView.h"

namespace VideoWiring {

void install(KeyHooks& keys, PhotoStore& store) {
    static const bool once = [] {
        PhotoPreviewView::VideoViewHooks hooks;
        hooks.create = [](const QString& file, QWidget* parent) -> QWidget* {
            return new VideoPlayerView(file, VideoPlayerManager::shared(), parent);
        };
        hooks.setURL = [](QWidget* view, const QString& file) {
            if (auto* player = qobject_cast<VideoPlayerView*>(view)) player->setUrl(file);
        };
        PhotoPreviewView::setVideoViewHooks(std::move(hooks));
        return true;
    }();
    Q_UNUSED(once);
    keys.videoPlayer = std::make_shared<VideoKeyAccess>(VideoPlayerManager::shared(), store);
    // The player's failures and notices go to the window's message banner, kept until read: they
    // are about a clip of the open folder, and go when another folder opens.
    QObject::connect(&VideoPlayerManager::shared(), &VideoPlayerManager::message, &store, [&store](const QString& text) {
        LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()), text);
    });
}

}  // namespace VideoWiring
