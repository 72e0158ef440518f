#pragma once

// Shows the thumbnail of one file and loads it by itself: from the memory or disk cache at once,
// otherwise from the preview stored in the file (160 px) on a background queue, then through the
// thumbnail loader. Starts are held back during keyboard navigation and damped while many views
// appear at once in fast scrolling (at most 8 per 0.2 s window; later ones retry after 0.3 s).

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>

class AsyncThumbnailView : public QWidget {
    Q_OBJECT
public:
    // Posted by batch rotation with the rotated file's path as object.
    static constexpr const char* rotationInvalidateNotification = "com.korvanel.rotation.invalidate";
    static constexpr int embeddedPreviewSize = 160;
    static constexpr int minEmbeddedWidth = 30;
    static constexpr double deferDelay = 0.3;
    static constexpr double appearWindow = 0.2;
    static constexpr int loadsPerWindow = 8;
    static constexpr int readsAtOnce = 4;

    // Where the views take their images; the live sources are the shared caches and loader.
    struct Sources {
        std::function<QImage(const QString& path)> memoryGet;
        // A mark of the memory cache taken before a file is read, and the store that refuses the
        // picture when the photo changed or turned since (ThumbnailCache::mark()).
        std::function<quint64()> memoryMark;
        std::function<void(const QString& path, const QImage& image, quint64 mark)> memorySet;
        std::function<QImage(const QString& path)> diskByPath;
        // The preview stored in the file, upright, longest side at most maxPixel; null when none.
        std::function<QImage(const QString& path, int maxPixel)> storedPreview;
        // The user's clockwise rotation override of a file (0 when none).
        std::function<int(const QString& path)> rotationOverride;
        // The loader's asynchronous load; the completion may run on any thread.
        std::function<void(const QString& path, std::function<void(const QImage&)> completion)> load;
        std::function<bool()> navigationBusy;
        static Sources live();
    };
    // Tests replace the sources of every view; nullopt goes back to the live ones.
    static void setSourcesForTesting(std::optional<Sources> sources);
    // The damping window shared by all views.
    static void resetAppearWindowForTesting();
    static void waitForBackgroundLoads();

    explicit AsyncThumbnailView(const QString& url = {}, QWidget* parent = nullptr);
    ~AsyncThumbnailView() override;

    QString url() const { return url_; }
    void setUrl(const QString& url);
    QImage image() const { return image_; }

    // The thumbnail fills the frame, its overflow cut off, instead of fitting inside it.
    void setFillsFrame(bool fill);
    // Drawn over the thumbnail or the placeholder (a cell's badges), in the view's coordinates.
    void setOverlay(std::function<void(QPainter&, const QRect&)> overlay);

    QSize sizeHint() const override { return {100, 100}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct LoadState;
    void loadThumbnail();
    void defer(const QString& url);
    void bumpRetryCount();
    void showImage(const QImage& image);
    void startBackgroundLoad(const QString& url);

    QString url_;
    QImage image_;
    int retryCount_ = 0;
    std::shared_ptr<LoadState> state_;
    ObserverToken rotationToken_ = 0;
    bool fillsFrame_ = false;
    std::function<void(QPainter&, const QRect&)> overlay_;
};
