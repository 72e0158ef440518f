#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// Full-resolution decodes of the photos the user zoomed into, by file path, oldest inserted out
// first. Few entries: each holds a whole sensor's pixels. The preview view exposes the shared one
// as its high-resolution cache; the memory guard empties it under its lock.
class HiResImageCache {
public:
    static HiResImageCache& shared();
    explicit HiResImageCache(int maxEntries = defaultMaxEntries);

    QImage get(const QString& url) const;
    void insert(const QString& url, const QImage& image);
    void remove(const QString& url);
    // Removes every object and empties the insertion order.
    void removeAll();
    int count() const;
    // File paths in insertion order.
    QStringList order() const;
    int maxEntries() const { return maxEntries_; }

    static constexpr int defaultMaxEntries = 3;

private:
    mutable std::mutex lock_;
    QHash<QString, QImage> images_;
    QStringList order_;
    const int maxEntries_;
};

// Pixel size and orientation of files the preview has read, by file path. File operations drop
// entries of files they change.
class ImageDimensionCache {
public:
    struct Dimensions {
        QSize pixelSize;
        int orientation = 1;
    };
    static ImageDimensionCache& shared();

    std::optional<Dimensions> get(const QString& url) const;
    void set(const QString& url, Dimensions dims);
    void remove(const QString& url);
    void removeAll();

private:
    mutable std::mutex lock_;
    QHash<QString, Dimensions> map_;
};
