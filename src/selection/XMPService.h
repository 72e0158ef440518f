#pragma once

#include "model/PhotoItem.h"
#include "model/SidecarFiles.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reads and writes a photo's XMP sidecar (beside the file, named as SidecarFiles says) and the
// embedded IPTC block of JPEG files. Stateless; every function may run on any thread.
//
// A new sidecar gets our own small packet; an existing one is merged through Exiv2's XMP parser,
// so whatever other programs keep there (develop settings, orientation, keywords) survives.
// JPEGs are edited with Exiv2 on a copy in the same folder that then replaces the original: the
// compressed image data is never touched.
namespace XMPService {

struct IPTCMetadata {
    QString title;
    QString description;
    QString creator;
    QString copyright;
    QStringList keywords;
    QString usageTerms;
    QString instructions;
    QString city;
    QString country;
    QString event;  // carried for the editors; never stored here

    friend bool operator==(const IPTCMetadata&, const IPTCMetadata&) = default;
};

struct RatingRecord {
    int rating = 0;               // 1...5
    std::optional<QString> label; // xmp:Label text, never empty

    friend bool operator==(const RatingRecord&, const RatingRecord&) = default;
};

// "<folder>/<base>.xmp" for a photo file.
QString sidecarURL(const QString& photoURL);

// The sidecar's rating (1...5) and label. Nothing without a sidecar, when it is not UTF-8, or when
// the rating is missing or outside 1...5. Both XMP spellings (attribute and element) are read.
std::optional<RatingRecord> readRating(const QString& photoURL);

// What a write of marks into a photo's sidecars did.
struct MarksWrite {
    // unreadable: a sidecar that cannot be read or parsed, or something other than a file under
    // its name; failed: the disk refused the write.
    enum class Status { written, readOnly, unreadable, failed };
    Status status = Status::failed;
    QStringList paths;     // the sidecars meant (the photo's, or the new one)
    bool created = false;  // a new sidecar was made for the marks
    bool noSpace = false;  // failed: the disk or card is full
    explicit operator bool() const { return status == Status::written; }
};

// Writes the rating and the label into the sidecar. A space pick without a label is written as
// "Red". Not written: the previous file stays as it was.
MarksWrite writeRating(const SidecarFiles::Owner& owner, int rating, const std::optional<QString>& label, bool spacePicked);
inline MarksWrite writeRating(const QString& photoURL, int rating, const std::optional<QString>& label, bool spacePicked) {
    return writeRating(SidecarFiles::ownerOnDisk(photoURL), rating, label, spacePicked);
}

// The marks of a sidecar to set; a field left unset keeps whatever the sidecar holds there.
struct RatingFields {
    std::optional<int> rating;
    bool setLabel = false;
    std::optional<QString> label;  // with setLabel: the new text, or nothing to remove the label
    // A file without a rating gets "0": an absent rating tells other programs nothing.
    bool zeroRatingWhereNone = false;
    // The caller tells the photographer of a full disk itself (MarksWrite::noSpace): no general
    // notice.
    bool tellsFullDiskItself = false;
};
// Writes only the given fields into every sidecar the photo has (a new "<base>.xmp" when it has
// none); everything else in them stays as it was. Where two sidecars disagree, the fields not
// given are made to agree (the newest file's marks). When one of them is read-only nothing is
// written (readOnly); when one cannot be read or parsed, nothing is written either (unreadable).
MarksWrite writeRatingFields(const SidecarFiles::Owner& owner, const RatingFields& fields);
inline MarksWrite writeRatingFields(const QString& photoURL, const RatingFields& fields) {
    return writeRatingFields(SidecarFiles::ownerOnDisk(photoURL), fields);
}

// IPTC (and EXIF) values of the file, each empty one filled from the sidecar, then from the XMP
// packet inside the file.
std::optional<IPTCMetadata> readIPTCMetadata(const QString& photoURL);
// JPEG: IPTC, the EXIF description, copyright (and artist, where the file has one), the fields
// the file's own XMP packet holds, and the sidecar. Other files: the sidecar only. A photo one of
// whose files is read-only (isReadOnly) is not written at all.
bool writeIPTCMetadata(const QString& photoURL, const IPTCMetadata& metadata);
// Posted by writeIPTCMetadata on the writing thread right after a JPEG took its new metadata (object:
// the path; userInfo "previousModified" (QDateTime) and "previousSize" (qint64) of the file it
// replaced). The picture is the same: caches of it may stay.
inline constexpr const char* photoMetadataWrittenNotification = "Korvanel.PhotoMetadataWritten";
// A file the editor would replace for this photo (the JPEG, the sidecar) is marked read-only or
// cannot be written by the user.
bool isReadOnly(const QString& photoURL);
// The file at `path` may be replaced: nothing is there, or the user may write it (it is not
// marked read-only).
bool mayReplaceFile(const QString& path);
bool writeIPTCToXMPSidecar(const QString& photoURL, const IPTCMetadata& metadata);

// The record `current` with the fields named in `fieldsToApply` taken from `metadata`; event empty.
IPTCMetadata withFields(IPTCMetadata current, const IPTCMetadata& metadata, const QSet<QString>& fieldsToApply);

struct BatchWriteResult {
    QList<QUuid> written;  // photos whose files now hold the values (also those that already did)
    QStringList failed;    // primary files that could not be written
    QStringList readOnly;  // those of `failed` left alone because a file of theirs is read-only
    int count() const { return int(written.size()); }
};
// Writes the fields named in `fieldsToApply` ("title", "description", "creator", "copyright",
// "keywords", "usageTerms", "instructions", "city", "country") to every photo of the list, folder
// rows left out, and gives the outcome of every photo in list order. Each photo's current record is
// read and only the chosen fields replaced; a photo whose files already hold the result is not
// rewritten. Files are written several at a time; the call returns when all are done.
// `progress` (optional) is called after each photo, from the writing threads.
BatchWriteResult batchWriteIPTCDetailed(const QList<PhotoItem>& photos, const IPTCMetadata& metadata,
                                        const QSet<QString>& fieldsToApply,
                                        const std::function<void(int done, int total)>& progress = {});

// The label text written for a colour label ("Red" ... "Purple"); nothing for none.
std::optional<QString> labelText(ColorLabel label);
// The colour label of a label text (English names as other programs write them, case-insensitive,
// or our own Korean raw values); nothing for any other text.
std::optional<ColorLabel> colorLabelFromText(const QString& text);

// Text helpers, exposed for tests.
QString escapeXML(const QString& text);
QString unescapeXML(const QString& text);
// The first non-empty list item inside <tag>...</tag> (bounded by that element).
std::optional<QString> extractXMPValue(const QString& packet, const QString& tag);
// The items of the first Bag or Seq inside <tag>...</tag>, list items without attributes only.
QStringList extractXMPArray(const QString& packet, const QString& tag);
// The packet text written for a new sidecar (a rating only when one is given).
QString ratingPacket(std::optional<int> rating, const std::optional<QString>& label);
QString descriptivePacket(const IPTCMetadata& metadata, const std::optional<RatingRecord>& rating);

} // namespace XMPService
