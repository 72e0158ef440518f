// The stateless half of ThumbnailLoader: storage classification and thumbnail extraction.
#include "thumbnails/ThumbnailLoader.h"

#include "model/FileMatchingService.h"
#include "platform/FileIdentity.h"
#include "platform/UserDefaults.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSemaphore>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Volume-name keywords, lower case, matched as substrings of the lower-cased volume name.
constexpr std::array kSdCardKeywords{"sd card", "micro sd", "sdxc", "sdhc", "sduc", "memory card",
                                     "untitled", "no name", "eos_digital", "nikon", "canon", "dcim",
                                     "sony"};
constexpr std::array kExternalHddKeywords{"wd ", "western digital", "seagate", "toshiba", "hitachi",
                                          "my passport", "elements", "expansion", "backup plus",
                                          "easystore", "g-drive", "lacie", "hdd", "hard drive"};
constexpr std::array kExternalSsdKeywords{"ssd", "extreme", "samsung t", "sandisk extreme", "nvme",
                                          "thunderbolt", "portable ssd"};
// File systems reached over a network.
constexpr std::array kNetworkFileSystems{"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs",
                                         "9p", "afs", "davfs", "fuse.sshfs", "fuse.rclone",
                                         "fuse.s3fs", "fuse.gvfsd-fuse", "fuse.davfs2"};

template <size_t N>
bool containsAny(const QString& name, const std::array<const char*, N>& keywords) {
    for (const char* k : keywords)
        if (name.contains(QLatin1String(k))) return true;
    return false;
}

constexpr qint64 kSdCardFileSystemLimit = 69793218560LL;  // 65 x 2^30

struct MountEntry {
    QString mountPoint;
    QString fsType;
    quint32 major = 0, minor = 0;
};

QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// The mount that holds `path`: the entry of /proc/self/mountinfo with the longest matching point.
std::optional<MountEntry> mountOf(const QString& path) {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    std::optional<MountEntry> best;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int dash = fields.indexOf("-");
        if (fields.size() < 7 || dash < 6 || dash + 1 >= fields.size()) continue;
        MountEntry e;
        e.mountPoint = unescapeMountField(fields[4]);
        e.fsType = QString::fromUtf8(fields[dash + 1]);
        const QList<QByteArray> dev = fields[2].split(':');
        if (dev.size() == 2) {
            e.major = dev[0].toUInt();
            e.minor = dev[1].toUInt();
        }
        const bool under = e.mountPoint == QLatin1String("/") || clean == e.mountPoint ||
                           clean.startsWith(e.mountPoint + QLatin1Char('/'));
        if (under && (!best || e.mountPoint.size() >= best->mountPoint.size())) best = e;
    }
    return best;
}

// The sysfs folder of the whole disk behind a mount (partition's parent when it is a partition).
QString sysfsDiskOf(const QString& mountPath) {
    const auto m = mountOf(mountPath);
    if (!m || m->major == 0) return {};
    QString dev = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(m->major).arg(m->minor))
                      .canonicalFilePath();
    if (dev.isEmpty()) return {};
    if (QFileInfo::exists(dev + QStringLiteral("/partition"))) dev = QFileInfo(dev).path();
    return dev;
}

QImage orientOnly(const QImage& image, int orientation) {
    return ThumbnailLoader::applyOrientation(image, orientation).value_or(image);
}

QByteArray readHead(const QString& path, qint64 n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(n);
}

// The EXIF segment is at most 64 KiB and comes first.
constexpr qint64 kJpegHeadBytes = 72 * 1024;

// Reads the head of a file (at most kJpegHeadBytes) into a buffer this thread keeps: thumbnails of a
// whole folder then allocate nothing per file. Returns the length.
qsizetype readHeadIntoThreadBuffer(const QString& path, const uchar** data) {
    thread_local std::vector<uchar> buffer(kJpegHeadBytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    qsizetype got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const qint64 want = std::min<qint64>(st.st_size, kJpegHeadBytes);
        got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, buffer.data() + got, size_t(want - got), got);
            if (n <= 0) break;
            got += n;
        }
    }
    ::close(fd);
    *data = buffer.data();
    return got;
}

// EXIF thumbnail of a JPEG (as stored) with the file's orientation and pixel size.
struct JpegHead {
    QImage thumbnail;
    int orientation = 1;
    // The thumbnail may show pixels the file no longer holds: another program wrote the file.
    bool unchecked = false;
};

// Cameras pad the EXIF thumbnail of a 3:2 photo to 4:3 with black bars: cut it back to the
// photo's own shape (both are stored unturned).
QRect withinLetterbox(const QImage& thumb, const std::optional<QSize>& frame) {
    if (thumb.isNull() || !frame || frame->isEmpty()) return thumb.rect();
    const double photo = double(frame->width()) / frame->height();
    const double shown = double(thumb.width()) / thumb.height();
    if (std::abs(photo - shown) < 0.03 * photo) return thumb.rect();
    if (photo > shown) {
        const int h = std::max(1, int(std::lround(thumb.width() / photo)));
        return QRect(0, (thumb.height() - h) / 2, thumb.width(), h);
    }
    const int w = std::max(1, int(std::lround(thumb.height() * photo)));
    return QRect((thumb.width() - w) / 2, 0, w, thumb.height());
}

QImage withoutLetterbox(const QImage& thumb, const std::optional<QSize>& frame) {
    const QRect kept = withinLetterbox(thumb, frame);
    return kept == thumb.rect() ? thumb : thumb.copy(kept);
}

// Whether what withoutLetterbox cuts away is the camera's dark padding, not a part of a picture of
// another shape.
bool cutAwayIsDark(const QImage& thumb, const std::optional<QSize>& frame) {
    const QRect kept = withinLetterbox(thumb, frame);
    if (kept == thumb.rect()) return true;
    const QImage rgb = thumb.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0, count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (kept.contains(x, y)) continue;
            sum += std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            ++count;
        }
    }
    return count > 0 && sum < 24 * count;
}

// A landscape thumbnail in a portrait photo (or the other way round) was left behind by a lossless
// turn that kept the EXIF block: it shows the photo as it was.
bool turnedAgainst(const QImage& thumb, const std::optional<QSize>& frame) {
    if (thumb.isNull() || !frame || frame->isEmpty()) return false;
    const double shown = double(thumb.width()) / thumb.height();
    const double photo = double(frame->width()) / frame->height();
    return (shown > 1.1 && photo < 1 / 1.1) || (shown < 1 / 1.1 && photo > 1.1);
}

// `acceptUnchecked`: a thumbnail only the picture can confirm is taken too (when its shape is the
// picture's), for a caller that checks it afterwards.
JpegHead jpegHeadOf(const uchar* d, qsizetype n, int maxSize, bool acceptUnchecked) {
    JpegHead out;
    const auto facts = JpegSegments::readExif(d, n);
    if (!facts) return out;
    out.orientation = facts->orientation;
    if (!facts->thumbnail) return out;
    const std::optional<QSize> frame = JpegSegments::frameSize(d, n);
    using Standing = JpegSegments::ExifThumbnailStanding;
    const Standing standing = JpegSegments::exifThumbnailStanding(d, n, *facts, frame);
    if (standing == Standing::stale || (standing == Standing::unchecked && (!acceptUnchecked || !frame)))
        return out;
    const QImage stored = HWJPEGDecoder::decodeScaled(d + facts->thumbnail->start, facts->thumbnail->length, maxSize);
    if (turnedAgainst(stored, frame)) return out;
    // A file another program wrote may be cropped to a shape its recorded size does not tell.
    if (standing == Standing::unchecked && !cutAwayIsDark(stored, frame)) return out;
    out.thumbnail = withoutLetterbox(stored, frame);
    out.unchecked = standing == Standing::unchecked && !out.thumbnail.isNull();
    return out;
}

JpegHead readJpegHead(const QString& path, int maxSize, bool acceptUnchecked = false) {
    const uchar* d = nullptr;
    const qsizetype n = readHeadIntoThreadBuffer(path, &d);
    return n > 0 ? jpegHeadOf(d, n, maxSize, acceptUnchecked) : JpegHead{};
}

// Whether two thumbnails of one shape show the same picture: alike on a coarse grid, both overall
// and in every region that is not a sliver (an edit of part of the picture counts).
bool showSamePicture(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return false;
    const QSize grid = b.size().scaled(32, 32, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 total = 0;
    int farOff = 0;
    for (int row = 0; row < grid.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < grid.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            total += d;
            if (d > 64) ++farOff;
        }
    }
    const qint64 cells = qint64(grid.width()) * grid.height();
    return total <= 12 * cells && farOff * 50 <= cells;
}

int effectiveSize(int maxSize) {
    return maxSize > 0 ? maxSize : ThumbnailLoader::shared().thumbnailSize();
}

bool isHeif(const QString& path) {
    const QString ext = FileMatchingService::pathExtension(path).toLower();
    return ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif");
}

// TIFF-based RAW files are read from their IFDs directly; the others through Exiv2.
ThumbnailSources::Preview rawPreview(const QString& path, int maxSize, int minSide) {
    ThumbnailSources::Preview p = ThumbnailSources::tiffPreview(path, maxSize, minSide);
    return p.factsRead ? p : ThumbnailSources::embeddedPreview(path, maxSize, minSide);
}

int orientationOfRaw(const QString& path, const ThumbnailSources::Preview& preview) {
    if (preview.factsRead) return preview.facts.orientation;
    const QByteArray head = readHead(path, 64 * 1024);
    const auto facts =
        JpegSegments::readTiffExif(reinterpret_cast<const uchar*>(head.constData()), head.size());
    return facts ? facts->orientation : 1;
}

}  // namespace

// ---- storage classes -----------------------------------------------------------------------

ThumbnailLoader::VolumeProbe ThumbnailLoader::VolumeProbe::live() {
    VolumeProbe p;
    p.isLocal = [](const QString& path) -> std::optional<bool> {
        const auto m = mountOf(path);
        if (!m) return std::nullopt;
        return !containsAny(m->fsType.toLower(), kNetworkFileSystems) &&
               !m->fsType.startsWith(QLatin1String("nfs"));
    };
    p.totalCapacity = [](const QString& mountPath) -> std::optional<qint64> {
        struct statvfs s {};
        if (statvfs(QFile::encodeName(mountPath).constData(), &s) != 0) return std::nullopt;
        return qint64(s.f_blocks) * qint64(s.f_frsize);
    };
    p.isMemoryCard = [](const QString& mountPath) {
        const QString disk = sysfsDiskOf(mountPath);
        return QFileInfo(disk).fileName().startsWith(QLatin1String("mmcblk"));
    };
    p.isRotational = [](const QString& mountPath) {
        const QString disk = sysfsDiskOf(mountPath);
        if (disk.isEmpty()) return false;
        QFile f(disk + QStringLiteral("/queue/rotational"));
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
    };
    return p;
}

std::optional<std::pair<QString, QString>> ThumbnailLoader::mountedVolume(const QString& path) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = QFileInfo(QDir::homePath()).fileName();
    auto make = [&](int nameIndex) -> std::optional<std::pair<QString, QString>> {
        if (parts.size() <= nameIndex) return std::nullopt;
        return std::make_pair(QLatin1Char('/') + parts.mid(0, nameIndex + 1).join(QLatin1Char('/')),
                              parts[nameIndex]);
    };
    if (parts.isEmpty()) return std::nullopt;
    if (parts[0] == QLatin1String("run") && parts.size() > 2 && parts[1] == QLatin1String("media"))
        return make(3);
    if (parts[0] == QLatin1String("media")) {
        if (parts.size() > 1 && parts[1] == user) return make(2);
        return make(1);
    }
    if (parts[0] == QLatin1String("mnt")) return make(1);
    return std::nullopt;
}

std::optional<ThumbnailLoader::StorageType>
ThumbnailLoader::checkIfSDCard(const QString& volumeName, const QString& mountPath,
                               const VolumeProbe& probe) {
    if (containsAny(volumeName, kSdCardKeywords)) return StorageType::sdCard;
    if (mountPath.isEmpty()) return std::nullopt;
    if (probe.isMemoryCard && probe.isMemoryCard(mountPath)) return StorageType::sdCard;
    const auto capacity = probe.totalCapacity ? probe.totalCapacity(mountPath) : std::nullopt;
    if (!capacity) return std::nullopt;
    if (*capacity / 1000000000 <= 64) return StorageType::sdCard;
    return std::nullopt;
}

ThumbnailLoader::StorageType ThumbnailLoader::detectStorageType(const QString& folder) {
    return detectStorageType(folder, VolumeProbe::live());
}

ThumbnailLoader::StorageType ThumbnailLoader::detectStorageType(const QString& folder,
                                                                const VolumeProbe& probe) {
    if (probe.isLocal) {
        const auto local = probe.isLocal(folder);
        if (local && !*local) return StorageType::network;
    }
    const auto volume = mountedVolume(folder);
    if (!volume) return StorageType::localSSD;
    const QString name = volume->second.toLower();
    if (checkIfSDCard(name, volume->first, probe)) return StorageType::sdCard;
    if (containsAny(name, kExternalHddKeywords)) return StorageType::externalHDD;
    if (containsAny(name, kExternalSsdKeywords)) return StorageType::externalSSD;
    if (probe.isRotational && probe.isRotational(volume->first)) return StorageType::externalHDD;
    const auto size = probe.totalCapacity ? probe.totalCapacity(volume->first) : std::nullopt;
    if (size && *size < kSdCardFileSystemLimit) return StorageType::sdCard;
    return StorageType::externalSSD;
}

QString ThumbnailLoader::storageTypeName(StorageType type) {
    switch (type) {
    case StorageType::localSSD: return QStringLiteral("Local SSD");
    case StorageType::externalSSD: return QStringLiteral("External SSD");
    case StorageType::externalHDD: return QStringLiteral("External HDD");
    case StorageType::sdCard: return QStringLiteral("SD card");
    case StorageType::network: return QStringLiteral("NAS/Network");
    }
    return {};
}

// ---- helpers ---------------------------------------------------------------------------------

int ThumbnailLoader::rotationOverride(const QString& path) {
    const auto map = UserDefaults::standard().dictionary(QStringLiteral("rotationOverrideCW_v1"));
    if (!map) return 0;
    const QVariant v = map->value(path);
    bool ok = false;
    const int degrees = v.toInt(&ok);
    if (!ok || degrees == 0) return 0;
    // The turn was made for one file: another one moved or copied under its path shows as it is.
    if (const auto files = UserDefaults::standard().dictionary(QStringLiteral("rotationOverrideFiles_v1")))
        if (!turnIsOfFileNow(*files, path)) return 0;
    return degrees;
}

bool ThumbnailLoader::turnIsOfFileNow(const QVariantMap& notes, const QString& path) {
    const auto it = notes.constFind(path);
    return it == notes.constEnd() || it->toString() == turnedFileIdentity(path);
}

namespace {

// The identities of turned files, read again only when a file's status moved.
struct TurnedFiles {
    struct Seen {
        FileIdentity file;
        qint64 changedNs = 0;
        QString identity;
    };
    std::mutex lock;
    QHash<QString, Seen> seen;
};

TurnedFiles& turnedFiles() {
    static TurnedFiles* t = new TurnedFiles;
    return *t;
}

}  // namespace

QString ThumbnailLoader::turnedFileIdentity(const QString& path) {
    qint64 changed = 0;
    const std::optional<FileIdentity> file = FileIdentity::of(path, &changed);
    if (!file) return {};
    TurnedFiles& t = turnedFiles();
    {
        std::lock_guard l(t.lock);
        if (const auto it = t.seen.constFind(path); it != t.seen.constEnd() && it->file == *file && it->changedNs == changed)
            return it->identity;
    }
    const auto stamp = DiskThumbnailCache::contentStamp(path);
    if (!stamp) return {};
    const QString identity = QString::number(stamp->file.size) + QLatin1Char(':') + QString::fromLatin1(stamp->fingerprint);
    std::lock_guard l(t.lock);
    if (t.seen.size() > 4096) t.seen.clear();
    t.seen.insert(path, TurnedFiles::Seen{stamp->file, stamp->changedNs, identity});
    return identity;
}

std::optional<QImage> ThumbnailLoader::applyOrientation(const QImage& image, int orientation) {
    if (image.isNull() || orientation < 2 || orientation > 8) return std::nullopt;
    QImage out = ImageOrientation::applyExif(image, orientation);
    if (out.isNull()) return std::nullopt;
    return out;
}

int ThumbnailLoader::subsampleFactor(int longestSide, int maxSize) {
    if (longestSide > 8 * maxSize) return 8;
    if (longestSide > 4 * maxSize) return 4;
    if (longestSide > 2 * maxSize) return 2;
    return 1;
}

QImage ThumbnailLoader::orientRawPreview(const QImage& preview, int o, bool portraitByMetadata,
                                         std::optional<int> libRawFlip) {
    if (preview.isNull()) return preview;
    const bool landscape = preview.height() < preview.width();
    if (o == 1) {
        const int flip = libRawFlip.value_or(-1);
        if (flip == 3) return preview;
        if (flip == 5) o = 8;
        else if (flip == 6) o = 6;
        else return landscape && portraitByMetadata ? orientOnly(preview, 6) : preview;
    }
    // Previews are read as stored: a turn that swaps the axes is applied only when the preview is
    // not already upright (some cameras store turned previews); mirror and half turns always.
    if (ImageOrientation::swapsAxes(o)) return landscape ? orientOnly(preview, o) : preview;
    return orientOnly(preview, o);
}

QImage ThumbnailLoader::findBestEmbeddedJPEG(const QByteArray& bytes, int maxSize) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    QImage best;
    qint64 bestPixels = 0;
    for (const qsizetype offset : ParallelFFD8Scanner::findMarkers(bytes, 8)) {
        const auto range = JpegSegments::completeRange(d, bytes.size(), offset, 1500000);
        if (!range || range->length <= 4096) continue;
        QImage img = HWJPEGDecoder::decodeScaled(d + range->start, range->length, maxSize);
        if (img.isNull()) {
            img = HWJPEGDecoder::decodeSoftware(bytes.mid(range->start, range->length), maxSize);
        }
        if (img.isNull()) continue;
        img = HWJPEGDecoder::downsample(img, maxSize);
        const qint64 pixels = qint64(img.width()) * img.height();
        if (pixels > bestPixels) {
            if (img.width() >= maxSize) return img;
            best = img;
            bestPixels = pixels;
        }
    }
    return best;
}

QImage ThumbnailLoader::extractEmbeddedJPEG(const QString& path, int maxSize, bool networkMode) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 first = networkMode ? 512000 : 1000000;
    QByteArray bytes = file.read(first);
    if (bytes.size() <= 100) return {};
    QImage img = findBestEmbeddedJPEG(bytes, maxSize);
    if (!img.isNull()) return img;
    if (bytes.size() == first) {
        const QByteArray more = file.read(networkMode ? 988000 : 2000000);
        if (!more.isEmpty()) return findBestEmbeddedJPEG(bytes + more, maxSize);
    }
    return {};
}

// ---- extraction ------------------------------------------------------------------------------

QImage ThumbnailLoader::extractThumbnailFast(const QString& path, int maxSize, bool* unchecked) {
    if (unchecked) *unchecked = false;
    const int S = effectiveSize(maxSize);
    const auto kind = FileMatchingService::kindOfFile(path);
    using FileKind = FileMatchingService::FileKind;
    if (kind == FileKind::other || kind == FileKind::video) return {};

    if (kind == FileKind::jpg) {
        const JpegHead head = readJpegHead(path, S, unchecked != nullptr);
        if (head.thumbnail.isNull() || head.thumbnail.width() < 80 || head.thumbnail.height() < 80)
            return {};
        if (unchecked) *unchecked = head.unchecked;
        return orientOnly(HWJPEGDecoder::downsample(head.thumbnail, S), head.orientation);
    }
    if (kind == FileKind::image) {
        if (!isHeif(path)) return {};
        const QImage img = ThumbnailSources::heifImage(path, 80, true);
        if (img.isNull() || img.width() < 80 || img.height() < 80) return {};
        return HWJPEGDecoder::downsample(img, S);
    }

    // RAW
    const ThumbnailSources::Preview preview = rawPreview(path, S, 80);
    const int o = orientationOfRaw(path, preview);
    if (!preview.image.isNull()) {
        const QSize px = preview.facts.pixelSize;
        const bool portrait = px.isValid() && px.width() < px.height();
        std::optional<int> flip;
        if (o == 1) {
            // A DNG's own orientation tag is what LibRaw reports as its flip, so the file need
            // not be opened a second time for it.
            if (FileMatchingService::pathExtension(path).compare(QLatin1String("dng"), Qt::CaseInsensitive) == 0 &&
                preview.factsRead)
                flip = 0;
            else if (const auto raw = LibRawDecoder::open(path))
                flip = raw->flip();
        }
        return HWJPEGDecoder::downsample(orientRawPreview(preview.image, o, portrait, flip), S);
    }
    const QImage found = extractEmbeddedJPEG(path, S, ThumbnailLoader::shared().isNetworkMode());
    if (found.isNull()) return {};
    return o < 2 ? found : orientOnly(found, o);
}

QImage ThumbnailLoader::extractSharp(const QString& path, int minLongSide, int turn) {
    const int S = std::max(1, minLongSide);
    QImage img;
    if (FileMatchingService::kindOfFile(path) == FileMatchingService::FileKind::jpg) {
        // The EXIF thumbnail only when it is large enough; otherwise the photo, DCT-scaled.
        const JpegHead head = readJpegHead(path, S);
        if (!head.thumbnail.isNull() && std::max(head.thumbnail.width(), head.thumbnail.height()) >= S) {
            img = orientOnly(HWJPEGDecoder::downsample(head.thumbnail, S), head.orientation);
        } else {
            img = HWJPEGDecoder::decodeFileToSize(path, S);
            img = img.isNull() ? HWJPEGDecoder::decodeSoftware(path, S) : orientOnly(img, head.orientation);
        }
    } else {
        img = extractThumbnail(path, S, false);
    }
    if (!img.isNull() && turn % 360 != 0) img = ImageOrientation::rotateClockwise(img, turn);
    return img;
}

QImage ThumbnailLoader::extractThumbnail(const QString& path, int maxSize, bool networkMode, bool* unchecked) {
    if (unchecked) *unchecked = false;
    const int S = effectiveSize(maxSize);
    const auto kind = FileMatchingService::kindOfFile(path);
    using FileKind = FileMatchingService::FileKind;
    if (kind == FileKind::other) return ThumbnailSources::genericFileIcon(path, S);
    if (kind == FileKind::video) return ThumbnailSources::videoFirstFrame(path, 400);

    if (kind == FileKind::raw) {
        if (networkMode) {
            const QImage img = NASOptimizedReader::extractRAWThumbnail(path, S);
            if (!img.isNull()) return img;
        }
        const ThumbnailSources::Preview preview = rawPreview(path, S, 50);
        const int o = orientationOfRaw(path, preview);
        const QSize px = preview.facts.pixelSize;
        const bool portrait = px.isValid() && px.width() < px.height();
        auto finish = [&](const QImage& img) {
            const QImage oriented = o == 1 ? img : orientRawPreview(img, o, portrait, std::nullopt);
            return HWJPEGDecoder::downsample(oriented, S);
        };
        if (!preview.image.isNull()) return finish(preview.image);
        if (const auto raw = LibRawDecoder::open(path)) {
            const QImage img = raw->thumbnail(S);
            if (!img.isNull()) return finish(img);
        }
        const QImage found = extractEmbeddedJPEG(path, S, networkMode);
        if (!found.isNull()) return finish(found);
        // No preview inside (phone and converter DNGs may have none): the RAW data itself, at half
        // size, turned like the previews. A development holds a few hundred megabytes of a large
        // sensor's data: two at a time, whatever the number of loader threads.
        static QSemaphore developing(2);
        developing.acquire();
        const QSemaphoreReleaser release(developing);
        if (const auto raw = LibRawDecoder::open(path))
            return finish(raw->develop({.halfSize = true, .storedOrientation = true}));
        return {};
    }

    if (kind == FileKind::jpg) {
        const JpegHead head = readJpegHead(path, S, unchecked != nullptr);
        if (!head.thumbnail.isNull() && head.thumbnail.width() >= 50 && head.thumbnail.height() >= 50) {
            if (unchecked) *unchecked = head.unchecked;
            return orientOnly(HWJPEGDecoder::downsample(head.thumbnail, S), head.orientation);
        }
        // Read a piece at a time: the file's whole bytes are never held.
        const QImage img = HWJPEGDecoder::decodeFileToSize(path, S);
        if (!img.isNull()) return orientOnly(img, head.orientation);
        return HWJPEGDecoder::decodeSoftware(path, S);
    }

    // Other image formats.
    if (isHeif(path)) return HWJPEGDecoder::downsample(ThumbnailSources::heifImage(path, S), S);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const int factor = subsampleFactor(std::max(size.width(), size.height()), S);
        // A side of a few pixels keeps one: the reader makes nothing of an empty size.
        if (factor > 1) reader.setScaledSize((size / factor).expandedTo(QSize(1, 1)));
    }
    const QImage img = reader.read();
    return img.isNull() ? img : HWJPEGDecoder::downsample(img, S);
}

ThumbnailLoader::ExifThumbnailCheck ThumbnailLoader::checkExifThumbnail(const QString& path, int maxSize) {
    const int S = effectiveSize(maxSize);
    const JpegHead head = readJpegHead(path, S, true);
    if (head.thumbnail.isNull()) return {};
    const QImage thumbnail = HWJPEGDecoder::downsample(head.thumbnail, S);
    // The decode the picture's own thumbnail takes: DC terms only at 1/8 for a large photo.
    QImage picture = HWJPEGDecoder::decodeFileToSize(path, S);
    if (picture.isNull()) picture = HWJPEGDecoder::decodeSoftware(path, S);
    // A picture that cannot be read leaves the thumbnail standing.
    if (picture.isNull() || showSamePicture(thumbnail, picture))
        return {orientOnly(thumbnail, head.orientation), false};
    return {orientOnly(picture, head.orientation), true};
}
