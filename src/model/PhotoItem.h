#pragma once

#include "model/ColorLabel.h"
#include "model/ExifData.h"
#include "model/QualityAnalysis.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct AIPhotoClassification;

// An optional value held behind a shared, copy-on-write pointer, so that records holding large
// optional parts stay cheap to copy. Reads work as with std::optional; writes go through
// assignment, emplace() or mutate(), which never touch a value another copy still shares.
template <typename T>
class CowOptional {
public:
    CowOptional() = default;
    CowOptional(std::nullopt_t) {}
    CowOptional(const T& value) : d_(std::make_shared<T>(value)) {}
    CowOptional(T&& value) : d_(std::make_shared<T>(std::move(value))) {}
    CowOptional(const std::optional<T>& value) {
        if (value) d_ = std::make_shared<T>(*value);
    }

    CowOptional& operator=(std::nullopt_t) {
        d_.reset();
        return *this;
    }
    CowOptional& operator=(const T& value) {
        d_ = std::make_shared<T>(value);
        return *this;
    }
    CowOptional& operator=(T&& value) {
        d_ = std::make_shared<T>(std::move(value));
        return *this;
    }

    bool has_value() const noexcept { return d_ != nullptr; }
    explicit operator bool() const noexcept { return d_ != nullptr; }

    // Precondition: has_value().
    const T& operator*() const { return *d_; }
    const T* operator->() const { return d_.get(); }
    const T& value() const {
        if (!d_) throw std::bad_optional_access();
        return *d_;
    }
    T value_or(T fallback) const { return d_ ? *d_ : std::move(fallback); }

    void reset() noexcept { d_.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        d_ = std::make_shared<T>(std::forward<Args>(args)...);
        return *d_;
    }
    // A writable value of this copy alone; creates an empty T when absent.
    T& mutate() {
        if (!d_)
            d_ = std::make_shared<T>();
        else if (d_.use_count() > 1)
            d_ = std::make_shared<T>(*d_);
        return *d_;
    }

    friend bool operator==(const CowOptional& a, const CowOptional& b) {
        if (a.d_ == b.d_) return true;
        if (!a.d_ || !b.d_) return false;
        return *a.d_ == *b.d_;
    }
    friend bool operator==(const CowOptional& a, std::nullopt_t) { return !a.d_; }

private:
    std::shared_ptr<T> d_;
};

// Short file-type label and the name of its colour ("orange", "green", "purple", "teal",
// "gray" or "blue").
struct FileTypeBadge {
    QString text{};
    QString color{};

    friend bool operator==(const FileTypeBadge&, const FileTypeBadge&) = default;
};

// One entry of the photo list of the open folder: a photo, a JPEG+RAW pair, a RAW alone, a video
// or other file, a subfolder or the row leading to the parent folder.
//
// Built with designated initialisers in field order, e.g. PhotoItem{.jpgURL = p, .rawURL = r};
// `id` is always a new random UUID and, like `jpgURL`, is not changed afterwards.
// Equal and hashed by `id` alone. Paths are absolute local paths.
struct PhotoItem {
    QUuid id = QUuid::createUuid();
    QString jpgURL{};                        // the primary file
    std::optional<QString> rawURL{};         // RAW of a pair, or the RAW itself when alone
    bool isFolder = false;
    bool isParentFolder = false;
    // Another file of its kind in its folder has its base name in another case or extension
    // ("IMG_0001.JPG" beside "IMG_0001.jpg"), and that one keeps the base name: this entry's marks
    // and sidecar go by its whole file name (MarksKey, SidecarFiles).
    bool sharesBaseName = false;
    int rating = 0;                        // 0-5
    ColorLabel colorLabel = ColorLabel::none;
    CowOptional<ExifData> exifData{};        // of the primary file, once read
    CowOptional<ExifData> rawExifData{};     // of the RAW file of a pair
    qint64 jpgFileSize = 0;                // 0 for a RAW alone and for folders
    qint64 rawFileSize = 0;
    QDateTime fileModDate = distantPast();
    std::optional<QDateTime> captureDate{};  // EXIF DateTimeOriginal, read with the folder scan
    CowOptional<QualityAnalysis> quality{};
    bool isCorrected = false;
    bool isSpacePicked = false;
    bool isGSelected = false;
    std::optional<int> duplicateGroupID{};
    bool isBestInGroup = false;
    std::optional<QString> sceneTag{};
    QStringList keywords{};
    std::optional<int> faceGroupID{};
    std::optional<double> videoDuration{};   // seconds
    QStringList comments{};
    bool clientSelected = false;
    std::optional<QString> clientName{};
    QStringList clientComments{};
    std::optional<QString> clientPenDrawingsJSON{};
    int clientRating = 0;
    QString iptcTitle{};
    QString iptcDescription{};
    QString iptcCreator{};
    QString iptcCopyright{};
    QString iptcCity{};
    QString iptcCountry{};
    std::optional<QString> aiCategory{};
    std::optional<QString> aiUsability{};
    std::optional<int> aiScore{};

    // Derived values, computed on every access.

    // rawURL when present and different from jpgURL, else jpgURL.
    QString displayURL() const;
    QString thumbnailSourceURL(bool preferRAWOverJPG) const;
    // When the picture was taken: the capture date, else the EXIF record's, else the file's
    // modification date (the capture-time orders sort by it).
    QDateTime captureTime() const;
    // Pixel count from exifData; 0 when a dimension is unknown.
    qint64 resolutionSortKey() const;
    bool hasRAW() const { return rawURL.has_value(); }
    bool isVideoFile() const;
    bool isGenericFile() const;
    FileTypeBadge fileTypeBadge() const;
    // The automatic pick: analysed, score 75 or more, no bad finding.
    bool isAIPick() const;

    // Copies the classification's category … score into the ai* fields.
    void applyAIClassification(const AIPhotoClassification& classification);

    // The earliest representable date (0001-01-01 00:00 UTC): "no date".
    static QDateTime distantPast();

    friend bool operator==(const PhotoItem& a, const PhotoItem& b) { return a.id == b.id; }
};

inline size_t qHash(const PhotoItem& item, size_t seed = 0) noexcept {
    return ::qHash(item.id, seed);
}

template <>
struct std::hash<PhotoItem> {
    size_t operator()(const PhotoItem& item) const noexcept { return ::qHash(item.id); }
};
