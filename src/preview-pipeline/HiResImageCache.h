#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// Full-resolution decodes of the photos the user zoomed into, by file path, oldest inserted out
// first. Few entries, bounded in count and in bytes (each holds a whole sensor's pixels; the
// newest image always stays). The preview view exposes the shared one as its high-resolution
// cache; the memory guard empties it under its lock.
class HiResImageCache {
public:
    static HiResImageCache& shared();
    explicit HiResImageCache(int maxEntries = defaultMaxEntries, qint64 maxBytes = 0);

    QImage get(const QString& url) const;
    bool contains(const QString& url) const;
    void insert(const QString& url, const QImage& image);
    void remove(const QString& url);
    // Removes every object and empties the insertion order.
    void removeAll();
    int maxEntries() const { return maxEntries_; }
    // 0: no byte bound.
    qint64 maxBytes() const { return maxBytes_; }

    static constexpr int defaultMaxEntries = 3;
    // Byte bound from the installed memory: 1/16 of it, within 256 MiB .. 1 GiB.
    static qint64 defaultMaxBytes(quint64 physicalMemoryBytes);

private:
    mutable std::mutex lock_;
    QHash<QString, QImage> images_;
    QStringList order_;
    qint64 bytes_ = 0;
    const int maxEntries_;
    const qint64 maxBytes_;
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

private:
    mutable std::mutex lock_;
    QHash<QString, Dimensions> map_;
};
