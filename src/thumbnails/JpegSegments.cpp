#include "thumbnails/JpegSegments.h"

#include "model/ExifService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace JpegSegments {
namespace {

inline int be16(const uchar* p) { return (int(p[0]) << 8) | int(p[1]); }

bool isStartOfFrame(uchar m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that stand alone, without a length field.
bool isStandalone(uchar m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

struct Tiff {
    const uchar* d;
    qsizetype n;
    bool little;
    quint16 u16(qsizetype at) const {
        return little ? quint16(d[at] | (d[at + 1] << 8)) : quint16((d[at] << 8) | d[at + 1]);
    }
    quint32 u32(qsizetype at) const {
        return little ? quint32(d[at]) | (quint32(d[at + 1]) << 8) | (quint32(d[at + 2]) << 16) |
                            (quint32(d[at + 3]) << 24)
                      : (quint32(d[at]) << 24) | (quint32(d[at + 1]) << 16) |
                            (quint32(d[at + 2]) << 8) | quint32(d[at + 3]);
    }
    // Text of an ASCII entry (inline up to four bytes), up to its first NUL; empty otherwise.
    QString ascii(qsizetype entry) const {
        if (u16(entry + 2) != 2) return {};
        const quint32 count = u32(entry + 4);
        if (count == 0 || count > 256) return {};
        const qsizetype at = count <= 4 ? entry + 8 : qsizetype(u32(entry + 8));
        if (at < 0 || at + qsizetype(count) > n) return {};
        QByteArray bytes(reinterpret_cast<const char*>(d + at), qsizetype(count));
        if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
        return QString::fromLatin1(bytes);
    }
    // Value of a SHORT or LONG entry with count 1 (stored inline).
    std::optional<quint32> scalar(qsizetype entry) const {
        const quint16 type = u16(entry + 2);
        if (type == 3) return u16(entry + 8);
        if (type == 4) return u32(entry + 8);
        return std::nullopt;
    }
};

// Calls fn(tag, entryOffset) for each entry of the IFD at `ifd`; returns the next IFD offset (0 when
// none or when the IFD does not fit).
template <typename Fn>
quint32 walkIfd(const Tiff& t, quint32 ifd, Fn&& fn) {
    if (ifd < 8 || qsizetype(ifd) + 2 > t.n) return 0;
    const int count = t.u16(ifd);
    if (count > 2000 || qsizetype(ifd) + 2 + qsizetype(count) * 12 + 4 > t.n) return 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = qsizetype(ifd) + 2 + qsizetype(i) * 12;
        fn(t.u16(e), e);
    }
    return t.u32(qsizetype(ifd) + 2 + qsizetype(count) * 12);
}

enum class Walk { on, done, refuse };

// Follows a JPEG's header segments from its SOI, fill bytes skipped, calling
// fn(marker, offset of the marker, body, body length) for each until fn says done (at the first
// scan, for every caller). Returns the offset just past that segment; nothing when the bytes break
// off, stop being a header, or fn refuses.
template <typename Fn>
std::optional<qsizetype> walkHeader(const uchar* d, qsizetype n, Fn&& fn) {
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    qsizetype i = 2;
    for (;;) {
        if (i + 4 > n || d[i] != 0xFF) return std::nullopt;
        const uchar m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (isStandalone(m) || m == 0xD8 || m == 0xD9) return std::nullopt;
        const int len = be16(d + i + 2);
        if (len < 2 || i + 2 + len > n) return std::nullopt;
        switch (fn(m, i, d + i + 4, len - 2)) {
        case Walk::refuse: return std::nullopt;
        case Walk::done: return i + 2 + len;
        case Walk::on: break;
        }
        i += 2 + len;
    }
}

}  // namespace

std::optional<QSize> frameSize(const uchar* d, qsizetype n) {
    if (!d || n < 3 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    qsizetype i = 2;
    for (;;) {
        if (i + 4 >= n) return std::nullopt;
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar m = d[i + 1];
        if (isStartOfFrame(m)) {
            if (i + 9 >= n) return std::nullopt;
            return QSize(be16(d + i + 7), be16(d + i + 5));
        }
        if (i + 3 >= n) return std::nullopt;
        const int len = be16(d + i + 2);
        if (len == 0 || len == 1) return std::nullopt;
        i += len + 2;
    }
}

std::optional<bool> declaresRestarts(const uchar* d, qsizetype n) {
    bool restarts = false;
    const auto scan = walkHeader(d, n, [&](uchar m, qsizetype, const uchar* s, int body) {
        if (m == 0xDA) return Walk::done;
        if (m == 0xDD) {
            if (body != 2) return Walk::refuse;
            restarts = be16(s) > 0;
        }
        return Walk::on;
    });
    return scan ? std::optional<bool>(restarts) : std::nullopt;
}

std::optional<ByteRange> completeRange(const uchar* d, qsizetype n, qsizetype start,
                                       qsizetype maxLength) {
    if (!d || start < 0 || start + 3 >= n || d[start] != 0xFF || d[start + 1] != 0xD8)
        return std::nullopt;
    const qsizetype limit = (maxLength >= n - start) ? n : start + maxLength;
    qsizetype i = start + 2;
    bool sawScan = false;
    while (i + 1 < limit) {
        if (d[i] != 0xFF) return std::nullopt;  // marker expected: not a stream we can follow
        const uchar m = d[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0xD9) {
            if (!sawScan) return std::nullopt;
            return ByteRange{start, i + 2 - start};
        }
        if (m == 0xD8 || m == 0x00) return std::nullopt;
        if (isStandalone(m)) {
            i += 2;
            continue;
        }
        if (i + 3 >= limit) return std::nullopt;
        const int len = be16(d + i + 2);
        if (len < 2) return std::nullopt;
        i += 2 + len;
        if (m != 0xDA) continue;
        sawScan = true;
        // Entropy-coded data: FF 00 is a stuffed byte and FF D0..D7 a restart marker; any other
        // marker ends the scan.
        while (i + 1 < limit) {
            const void* ff = std::memchr(d + i, 0xFF, size_t(limit - i - 1));
            if (!ff) {
                i = limit;
                break;
            }
            i = static_cast<const uchar*>(ff) - d;
            const uchar next = d[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
            } else if (next == 0xFF) {
                ++i;
            } else {
                break;
            }
        }
    }
    return std::nullopt;
}

std::optional<ExifFacts> readTiffExif(const uchar* d, qsizetype n) {
    if (!d || n < 8) return std::nullopt;
    Tiff t{d, n, false};
    if (d[0] == 'I' && d[1] == 'I') t.little = true;
    else if (d[0] != 'M' || d[1] != 'M') return std::nullopt;
    if (t.u16(2) != 42) return std::nullopt;

    ExifFacts facts;
    quint32 exifIfd = 0;
    std::optional<quint32> thumbOffset, thumbLength;
    auto thumbTags = [&](quint16 tag, qsizetype e) {
        if (tag == 0x0201) thumbOffset = t.scalar(e);
        else if (tag == 0x0202) thumbLength = t.scalar(e);
    };
    const quint32 ifd1 = walkIfd(t, t.u32(4), [&](quint16 tag, qsizetype e) {
        if (tag == 0x0112) {
            const auto o = t.scalar(e);
            if (o && *o >= 1 && *o <= 8) facts.orientation = int(*o);
        } else if (tag == 0x8769) {
            exifIfd = t.scalar(e).value_or(0);
        }
    });
    if (ifd1) walkIfd(t, ifd1, thumbTags);
    if (exifIfd) {
        std::optional<quint32> w, h;
        QString date;
        walkIfd(t, exifIfd, [&](quint16 tag, qsizetype e) {
            if (tag == 0xA002) w = t.scalar(e);
            else if (tag == 0xA003) h = t.scalar(e);
            else if (tag == 0x9003) date = t.ascii(e);          // DateTimeOriginal
        });
        if (const auto taken = ExifService::captureTime(date)) facts.dateTimeOriginal = *taken;
        if (w && h && *w > 0 && *h > 0 && *w < 1000000 && *h < 1000000)
            facts.pixelSize = QSize(int(*w), int(*h));
    }
    if (thumbOffset && thumbLength && *thumbLength > 4 &&
        qsizetype(*thumbOffset) + qsizetype(*thumbLength) <= n && d[*thumbOffset] == 0xFF &&
        d[*thumbOffset + 1] == 0xD8) {
        facts.thumbnail = ByteRange{qsizetype(*thumbOffset), qsizetype(*thumbLength)};
    }
    return facts;
}

std::optional<TiffLayout> readTiffLayout(const uchar* d, qsizetype n, qsizetype fileLength) {
    if (!d || n < 8) return std::nullopt;
    const qsizetype dataLimit = std::max(n, fileLength);
    Tiff t{d, n, false};
    if (d[0] == 'I' && d[1] == 'I') t.little = true;
    else if (d[0] != 'M' || d[1] != 'M') return std::nullopt;
    if (t.u16(2) != 42) return std::nullopt;

    TiffLayout layout;
    quint32 exifIfd = 0;
    // First value of an entry of any count (out-of-line values followed, within the buffer).
    auto first = [&](qsizetype e) -> std::optional<quint32> {
        const quint16 type = t.u16(e + 2);
        const quint32 count = t.u32(e + 4);
        if (count == 0) return std::nullopt;
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (!size) return std::nullopt;
        qsizetype at = e + 8;
        if (qint64(size) * count > 4) {
            at = t.u32(e + 8);
            if (at + size > n) return std::nullopt;
        }
        return size == 2 ? quint32(t.u16(at)) : t.u32(at);
    };
    auto readImage = [&](quint32 ifd, bool isIfd1, QVector<quint32>* subIfds) {
        TiffImage img;
        img.reduced = isIfd1;
        std::optional<quint32> w, h, stripOffset, stripBytes, jpegOffset, jpegBytes;
        quint32 strips = 0;
        walkIfd(t, ifd, [&](quint16 tag, qsizetype e) {
            switch (tag) {
            case 0x00FE: img.reduced = img.reduced || (first(e).value_or(0) & 1); break;
            case 0x0100: w = first(e); break;
            case 0x0101: h = first(e); break;
            case 0x0102: img.bitsPerSample = int(first(e).value_or(0)); break;
            case 0x0103: img.compression = int(first(e).value_or(0)); break;
            case 0x0106: img.photometric = int(first(e).value_or(0)); break;
            case 0x0111:
                stripOffset = first(e);
                strips = t.u32(e + 4);
                break;
            case 0x0115: img.samplesPerPixel = int(first(e).value_or(1)); break;
            case 0x0117: stripBytes = first(e); break;
            case 0x0201: jpegOffset = first(e); break;
            case 0x0202: jpegBytes = first(e); break;
            case 0x0112:
                if (!isIfd1 && layout.images.isEmpty()) {
                    const auto o = first(e);
                    if (o && *o >= 1 && *o <= 8) layout.orientation = int(*o);
                }
                break;
            case 0x8769: exifIfd = first(e).value_or(0); break;
            case 0x014A:
                if (subIfds) {
                    const quint32 count = std::min<quint32>(t.u32(e + 4), 8);
                    const qsizetype at = count > 1 ? qsizetype(t.u32(e + 8)) : e + 8;
                    for (quint32 i = 0; i < count && at + 4 * (i + 1) <= n; ++i)
                        subIfds->append(t.u32(at + 4 * i));
                }
                break;
            default: break;
            }
        });
        if (w && h && *w > 0 && *h > 0 && *w < 100000 && *h < 100000) img.size = QSize(int(*w), int(*h));
        auto inside = [&](quint32 off, quint32 len) {
            return len > 0 && qint64(off) + qint64(len) <= qint64(dataLimit);
        };
        if (jpegOffset && jpegBytes && inside(*jpegOffset, *jpegBytes)) {
            img.data = ByteRange{qsizetype(*jpegOffset), qsizetype(*jpegBytes)};
            if (img.compression == 0 || img.compression == 1) img.compression = 6;
        } else if (strips == 1 && stripOffset && stripBytes && inside(*stripOffset, *stripBytes)) {
            img.data = ByteRange{qsizetype(*stripOffset), qsizetype(*stripBytes)};
        }
        if (img.isJpeg() && img.data->start + 2 <= n &&
            (d[img.data->start] != 0xFF || d[img.data->start + 1] != 0xD8))
            img.data.reset();
        return img;
    };

    QVector<quint32> subIfds;
    const quint32 ifd0 = t.u32(4);
    layout.images.append(readImage(ifd0, false, &subIfds));
    for (quint32 sub : std::as_const(subIfds)) layout.images.append(readImage(sub, false, nullptr));
    // The chain after IFD0 (IFD1 is the classic thumbnail); bounded against loops.
    quint32 next = 0;
    {
        Tiff probe = t;
        if (qsizetype(ifd0) + 2 <= n) {
            const int count = probe.u16(ifd0);
            const qsizetype at = qsizetype(ifd0) + 2 + qsizetype(count) * 12;
            if (at + 4 <= n) next = probe.u32(at);
        }
    }
    for (int hops = 0; next && hops < 4; ++hops) {
        layout.images.append(readImage(next, hops == 0, nullptr));
        const int count = qsizetype(next) + 2 <= n ? t.u16(next) : 0;
        const qsizetype at = qsizetype(next) + 2 + qsizetype(count) * 12;
        const quint32 following = at + 4 <= n ? t.u32(at) : 0;
        if (following == next) break;
        next = following;
    }
    if (exifIfd) {
        std::optional<quint32> w, h;
        walkIfd(t, exifIfd, [&](quint16 tag, qsizetype e) {
            if (tag == 0xA002) w = first(e);
            else if (tag == 0xA003) h = first(e);
        });
        if (w && h && *w > 0 && *h > 0 && *w < 100000 && *h < 100000) layout.pixelSize = QSize(int(*w), int(*h));
    }
    if (!layout.pixelSize.isValid()) {
        for (const TiffImage& img : std::as_const(layout.images))
            if (qint64(img.size.width()) * img.size.height() >
                qint64(layout.pixelSize.width()) * std::max(0, layout.pixelSize.height()))
                layout.pixelSize = img.size;
    }
    return layout;
}

std::optional<ExifFacts> readExif(const uchar* d, qsizetype n) {
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return std::nullopt;
        const uchar m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (isStandalone(m)) {
            i += 2;
            continue;
        }
        if (m == 0xDA || m == 0xD9) return std::nullopt;
        const int len = be16(d + i + 2);
        if (len < 2) return std::nullopt;
        const qsizetype body = i + 4;
        const qsizetype bodyLen = std::min<qsizetype>(len - 2, n - body);
        if (m == 0xE1 && bodyLen > 14 && std::memcmp(d + body, "Exif\0\0", 6) == 0) {
            const qsizetype base = body + 6;
            auto facts = readTiffExif(d + base, bodyLen - 6);
            if (!facts) return std::nullopt;
            if (facts->thumbnail) facts->thumbnail->start += base;
            return facts;
        }
        i += 2 + len;
    }
    return std::nullopt;
}

ExifThumbnailStanding exifThumbnailStanding(const uchar* d, qsizetype n, const ExifFacts& facts,
                                            const std::optional<QSize>& frame) {
    if (!d || n < 11) return ExifThumbnailStanding::stale;
    const bool jfifFirst = d[2] == 0xFF && d[3] == 0xE0 && std::memcmp(d + 6, "JFIF\0", 5) == 0;
    const auto standing = jfifFirst ? ExifThumbnailStanding::unchecked : ExifThumbnailStanding::current;
    const QSize recorded = facts.pixelSize;
    if (recorded.width() <= 0 || recorded.height() <= 0 || !frame) return standing;
    // Encoders may pad the frame to whole blocks of 16 pixels.
    auto near = [](const QSize& a, const QSize& b) {
        return std::abs(a.width() - b.width()) < 16 && std::abs(a.height() - b.height()) < 16;
    };
    return near(*frame, recorded) || near(*frame, recorded.transposed()) ? standing : ExifThumbnailStanding::stale;
}

QVector<ByteRange> multiPictureImages(const uchar* d, qsizetype n, qsizetype fileLength) {
    QVector<ByteRange> out;
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return out;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return out;
        const uchar m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (isStandalone(m)) {
            i += 2;
            continue;
        }
        if (m == 0xDA || m == 0xD9) return out;
        const int len = be16(d + i + 2);
        if (len < 2) return out;
        const qsizetype body = i + 4;
        const qsizetype bodyLen = std::min<qsizetype>(len - 2, n - body);
        if (m == 0xE2 && bodyLen > 12 && std::memcmp(d + body, "MPF\0", 4) == 0) {
            // Offsets in the index count from its TIFF header.
            const qsizetype base = body + 4;
            Tiff t{d + base, bodyLen - 4, false};
            if (t.d[0] == 'I' && t.d[1] == 'I') t.little = true;
            else if (t.d[0] != 'M' || t.d[1] != 'M') return out;
            if (t.u16(2) != 42) return out;
            quint32 count = 0, entriesAt = 0, entriesLength = 0;
            walkIfd(t, t.u32(4), [&](quint16 tag, qsizetype e) {
                if (tag == 0xB001) count = t.scalar(e).value_or(0);
                if (tag == 0xB002 && t.u16(e + 2) == 7) {
                    entriesLength = t.u32(e + 4);
                    entriesAt = entriesLength > 4 ? t.u32(e + 8) : 0;
                }
            });
            if (count < 2 || count > 64 || entriesAt < 8 || entriesLength < count * 16 ||
                qsizetype(entriesAt) + qsizetype(count) * 16 > t.n)
                return out;
            for (quint32 k = 1; k < count; ++k) {
                const qsizetype e = qsizetype(entriesAt) + qsizetype(k) * 16;
                const quint32 size = t.u32(e + 4), offset = t.u32(e + 8);
                const qsizetype start = base + qsizetype(offset);
                if (offset == 0 || size < 4 || start + qsizetype(size) > fileLength) continue;
                out.append(ByteRange{start, qsizetype(size)});
            }
            return out;
        }
        i += 2 + len;
    }
    return out;
}

bool definesItsTables(const uchar* d, qsizetype n) {
    bool quant[4] = {}, dc[4] = {}, ac[4] = {};
    uchar frame = 0;
    int components = 0;
    int tables[4] = {};  // each frame component's quantisation table
    return walkHeader(d, n, [&](uchar m, qsizetype, const uchar* s, int body) {
        if (m == 0xDB) {
            for (int k = 0; k < body;) {
                const int precision = s[k] >> 4, t = s[k] & 15;
                if (precision > 1 || t > 3 || k + 1 + 64 * (precision + 1) > body) return Walk::refuse;
                quant[t] = true;
                k += 1 + 64 * (precision + 1);
            }
        } else if (m == 0xC4) {
            for (int k = 0; k < body;) {
                if (k + 17 > body) return Walk::refuse;
                const int tc = s[k] >> 4, th = s[k] & 15;
                int count = 0;
                for (int l = 1; l <= 16; ++l) count += s[k + l];
                if (tc > 1 || th > 3 || count > 256 || k + 17 + count > body) return Walk::refuse;
                (tc ? ac : dc)[th] = true;
                k += 17 + count;
            }
        } else if (isStartOfFrame(m)) {
            if (frame || body < 6) return Walk::refuse;
            frame = m;
            components = s[5];
            if (components < 1 || components > 4 || body != 6 + 3 * components) return Walk::refuse;
            for (int c = 0; c < components; ++c) tables[c] = s[8 + 3 * c];
        } else if (m == 0xDA) {
            // Sequential Huffman or arithmetic coding, one scan of every component.
            if (frame != 0xC0 && frame != 0xC1 && frame != 0xC9) return Walk::refuse;
            if (body < 1 || s[0] != components || body != 4 + 2 * components) return Walk::refuse;
            for (int c = 0; c < components; ++c)
                if (tables[c] > 3 || !quant[tables[c]]) return Walk::refuse;
            if (frame == 0xC9) return Walk::done;
            for (int c = 0; c < components; ++c) {
                const int td = s[2 + 2 * c] >> 4, ta = s[2 + 2 * c] & 15;
                if (td > 3 || ta > 3 || !dc[td] || !ac[ta]) return Walk::refuse;
            }
            return Walk::done;
        }
        return Walk::on;
    }).has_value();
}

std::optional<qint64> wholePictureBytes(const uchar* d, qsizetype n) {
    struct Component {
        int h, v;
    };
    QVector<Component> components;
    int width = 0, height = 0;
    bool progressive = false;
    std::optional<qint64> bytes;
    walkHeader(d, n, [&](uchar m, qsizetype, const uchar* s, int body) {
        if (isStartOfFrame(m)) {
            const int count = body >= 6 ? s[5] : 0;
            if (!components.isEmpty() || count < 1 || body < 6 + 3 * count) return Walk::refuse;
            height = be16(s + 1);
            width = be16(s + 3);
            progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
            for (int c = 0; c < count; ++c) {
                const int h = s[7 + 3 * c] >> 4, v = s[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) return Walk::refuse;
                components.append({h, v});
            }
        } else if (m == 0xDA) {
            if (components.isEmpty() || body < 1 || width == 0 || height == 0) return Walk::refuse;
            bytes = 0;
            if (!progressive && s[0] == components.size()) return Walk::done;
            int hMax = 1, vMax = 1;
            for (const Component& c : components) {
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
            }
            for (const Component& c : components) {
                const qint64 across = (qint64(width) * c.h + 8 * hMax - 1) / (8 * hMax);
                const qint64 down = (qint64(height) * c.v + 8 * vMax - 1) / (8 * vMax);
                *bytes += (across + c.h - 1) / c.h * c.h * ((down + c.v - 1) / c.v * c.v) * 64 * 2;
            }
            return Walk::done;
        }
        return Walk::on;
    });
    return bytes;
}

std::optional<RestartIntervals> restartIntervals(const uchar* d, qsizetype n) {
    RestartIntervals r;
    int components = 0, hMax = 1, vMax = 1;
    const auto scan = walkHeader(d, n, [&](uchar m, qsizetype at, const uchar* s, int body) {
        if (isStartOfFrame(m)) {
            // Sequential Huffman coding only: progressive and arithmetic streams have no bands.
            if ((m != 0xC0 && m != 0xC1) || body < 6 || s[0] != 8) return Walk::refuse;
            r.frameHeightAt = at + 5;
            r.size = QSize(be16(s + 3), be16(s + 1));
            components = s[5];
            if ((components != 1 && components != 3) || body < 6 + 3 * components) return Walk::refuse;
            int vMin = 15;
            for (int c = 0; c < components; ++c) {
                hMax = std::max(hMax, s[7 + 3 * c] >> 4);
                vMax = std::max(vMax, s[7 + 3 * c] & 15);
                vMin = std::min(vMin, s[7 + 3 * c] & 15);
            }
            r.chromaHalfHeight = vMin < vMax;
        } else if (m == 0xDD) {
            if (body != 2) return Walk::refuse;
            r.interval = be16(s);
        } else if (m == 0xDA) {
            return components == 0 || body < 1 || s[0] != components ? Walk::refuse : Walk::done;
        }
        return Walk::on;
    });
    if (!scan || r.interval <= 0 || r.size.isEmpty()) return std::nullopt;
    qsizetype i = *scan;
    r.mcu = components == 1 ? QSize(8, 8) : QSize(8 * hMax, 8 * vMax);
    const qint64 mcus = qint64((r.size.width() + r.mcu.width() - 1) / r.mcu.width()) *
                        ((r.size.height() + r.mcu.height() - 1) / r.mcu.height());
    const qint64 expected = (mcus + r.interval - 1) / r.interval;
    // Every interval after the first begins at a marker of two bytes: a header that declares more
    // than the bytes can hold is not believed.
    if (expected < 2 || expected > (1 << 24) || expected - 1 > (n - i) / 2) return std::nullopt;
    r.scanDataStart = i;
    r.starts.reserve(qsizetype(expected));
    r.starts.append(i);
    while (i + 1 < n) {
        const void* ff = std::memchr(d + i, 0xFF, size_t(n - i - 1));
        if (!ff) return std::nullopt;
        i = static_cast<const uchar*>(ff) - d;
        const uchar next = d[i + 1];
        if (next == 0x00) {
            i += 2;
        } else if (next == 0xFF) {
            ++i;
        } else if (next >= 0xD0 && next <= 0xD7) {
            if (next != 0xD0 + ((r.starts.size() - 1) & 7)) return std::nullopt;
            i += 2;
            r.starts.append(i);
        } else {
            if (next != 0xD9) return std::nullopt;  // a second scan: not one we can cut
            r.scanDataEnd = i;
            break;
        }
    }
    if (r.scanDataEnd == 0 || r.starts.size() != expected) return std::nullopt;
    return r;
}

}  // namespace JpegSegments
