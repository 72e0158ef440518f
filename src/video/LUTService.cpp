#include "video/LUTService.h"

#include "platform/DataFile.h"
#include "platform/WorkQueue.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>

namespace LUTService {

namespace {

std::function<QString()>& panelSeam() {
    static std::function<QString()> seam;
    return seam;
}

QString tooLarge() {
    return QStringLiteral("LUT가 너무 큽니다 (한 변 최대 %1칸)").arg(maxDimension);
}

std::optional<QString> readText(const QString& path, QString* why) {
    DataFile::Contents file = DataFile::read(path, maxFileBytes);
    if (file.status == DataFile::Status::tooLarge && why) *why = QStringLiteral("LUT 파일이 너무 큽니다 (최대 100MB)");
    if (!file) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Each line trimmed of spaces and tabs, empty lines and "#" comments skipped, one at a time
// (a table's text is not held a second time as a list); `fn` returns false to stop.
template <typename Fn>
void forEachContentLine(const QString& text, Fn fn) {
    qsizetype start = 0;
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) ||
               c == QChar(0x0C) || c == QChar(0x85);
    };
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreak(text[i])) continue;
        QStringView line = QStringView(text).mid(start, i - start);
        start = i + 1;
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t')) line = line.mid(1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t')) line.chop(1);
        if (line.isEmpty() || line.front() == u'#') continue;
        if (!fn(line)) return;
    }
}

constexpr qint64 maxEntries = qint64(maxDimension) * maxDimension * maxDimension;

QList<QStringView> pieces(QStringView line) {
    QList<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool sep = i == line.size() || line[i] == u' ' || line[i] == u'\t';
        if (!sep && start < 0) start = i;
        if (sep && start >= 0) {
            out.append(line.mid(start, i - start));
            start = -1;
        }
    }
    return out;
}

std::optional<float> number(QStringView piece) {
    bool ok = false;
    const float v = piece.toFloat(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The first three pieces as numbers, or nothing.
std::optional<std::array<float, 3>> triple(const QList<QStringView>& p) {
    if (p.size() < 3) return std::nullopt;
    std::array<float, 3> v{};
    for (int i = 0; i < 3; ++i) {
        const auto x = number(p[i]);
        if (!x) return std::nullopt;
        v[i] = *x;
    }
    return v;
}

QByteArray packRGBA(const std::vector<std::array<float, 3>>& entries, float scale) {
    QByteArray data(qsizetype(entries.size()) * 4 * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(data.data());
    for (const auto& e : entries) {
        *out++ = e[0] / scale;
        *out++ = e[1] / scale;
        *out++ = e[2] / scale;
        *out++ = 1.0f;
    }
    return data;
}

QString baseName(const QString& path) { return QFileInfo(path).completeBaseName(); }

}  // namespace

std::optional<LUTData> parseCubeText(const QString& text, const QString& fallbackName, const QString& path, QString* why) {
    QString name = fallbackName;
    qint64 size = 0;
    std::array<float, 3> dmin{0.f, 0.f, 0.f}, dmax{1.f, 1.f, 1.f};
    std::vector<std::array<float, 3>> entries;
    bool tooMany = false;
    forEachContentLine(text, [&](QStringView line) {
        if (line.startsWith(u"TITLE")) {
            QString rest = line.toString().remove(QStringLiteral("TITLE")).trimmed();
            while (rest.startsWith(u'"')) rest.remove(0, 1);
            while (rest.endsWith(u'"')) rest.chop(1);
            if (!rest.isEmpty()) name = rest;
            return true;
        }
        if (line.startsWith(u"LUT_3D_SIZE")) {
            // The last word of the line: the format has no comments after a value.
            const auto p = pieces(line);
            if (p.size() >= 2) {
                bool ok = false;
                const qint64 v = p.last().toLongLong(&ok);
                if (ok) size = v;
            }
            return true;
        }
        if (line.startsWith(u"DOMAIN_MIN") || line.startsWith(u"DOMAIN_MAX")) {
            const auto p = pieces(line);
            if (const auto v = triple(p.mid(1))) (line.startsWith(u"DOMAIN_MIN") ? dmin : dmax) = *v;
            return true;
        }
        if (line.startsWith(u"DOMAIN_") || line.startsWith(u"LUT_")) return true;
        if (const auto v = triple(pieces(line))) entries.push_back(*v);
        // More entries than the largest table accepted: no need to read on.
        tooMany = qint64(entries.size()) > maxEntries;
        return !tooMany;
    });
    if (tooMany || size > maxDimension) {
        if (why) *why = tooLarge();
        return std::nullopt;
    }
    if (size < 1) return std::nullopt;
    if (qint64(entries.size()) != size * size * size) return std::nullopt;
    for (int c = 0; c < 3; ++c)
        if (!(dmax[c] > dmin[c])) return std::nullopt;
    LUTData lut;
    lut.dimension = size;
    lut.data = packRGBA(entries, 1.0f);
    lut.name = name;
    lut.url = path;
    lut.domainMin = dmin;
    lut.domainMax = dmax;
    return lut;
}

std::optional<LUTData> parse3dlText(const QString& text, const QString& fallbackName, const QString& path, QString* why) {
    std::vector<std::array<float, 3>> rows;
    float largest = 0;
    bool tooMany = false;
    forEachContentLine(text, [&](QStringView line) {
        const auto p = pieces(line);
        // Exactly three numbers make an entry. The mesh (shaper) row lists the input points, more
        // than three numbers; keyword lines are not numbers.
        if (p.size() != 3) return true;
        const auto v = triple(p);
        if (!v) return true;
        rows.push_back(*v);
        largest = std::max({largest, (*v)[0], (*v)[1], (*v)[2]});
        tooMany = qint64(rows.size()) > maxEntries;
        return !tooMany;
    });
    if (tooMany) {
        if (why) *why = tooLarge();
        return std::nullopt;
    }
    if (rows.empty()) return std::nullopt;
    const auto n = qint64(std::llround(std::cbrt(double(rows.size()))));
    if (n < 2 || n * n * n != qint64(rows.size())) return std::nullopt;
    // Integer code values are scaled by their bit depth (10, 12, 14 or 16 bits); values within
    // 0...1 are floating-point data and stand as they are.
    float scale = 1.0f;
    if (largest > 1.0f) {
        scale = largest;
        for (float depth : {1023.f, 4095.f, 16383.f, 65535.f})
            if (largest <= depth) {
                scale = depth;
                break;
            }
    }
    // Rows run with blue fastest; the table runs with red fastest.
    std::vector<std::array<float, 3>> entries(rows.size());
    for (qint64 r = 0; r < n; ++r)
        for (qint64 g = 0; g < n; ++g)
            for (qint64 b = 0; b < n; ++b) entries[size_t((b * n + g) * n + r)] = rows[size_t((r * n + g) * n + b)];
    LUTData lut;
    lut.dimension = n;
    lut.data = packRGBA(entries, scale);
    lut.name = fallbackName;
    lut.url = path;
    return lut;
}

std::optional<LUTData> parseCubeFile(const QString& path, QString* why) {
    const auto text = readText(path, why);
    if (!text) return std::nullopt;
    return parseCubeText(*text, baseName(path), path, why);
}

std::optional<LUTData> parse3dlFile(const QString& path, QString* why) {
    const auto text = readText(path, why);
    if (!text) return std::nullopt;
    return parse3dlText(*text, baseName(path), path, why);
}

std::optional<LUTData> parseFile(const QString& path, QString* why) {
    return QFileInfo(path).suffix().toLower() == QLatin1String("3dl") ? parse3dlFile(path, why) : parseCubeFile(path, why);
}

void setOpenPanelForTesting(std::function<QString()> panel) { panelSeam() = std::move(panel); }

void openLUTFile(QWidget* parent, std::function<void(std::optional<LUTData>, QString)> done) {
    QString path;
    if (panelSeam()) {
        path = panelSeam()();
    } else {
        path = QFileDialog::getOpenFileName(parent, QStringLiteral("LUT 파일 선택"), QString(),
                                            QStringLiteral("LUT (*.cube *.3dl)"));
    }
    if (path.isEmpty()) {
        done(std::nullopt, QString());
        return;
    }
    ConcurrentQueue::global(Qos::userInitiated).async([path, done = std::move(done)] {
        QString why;
        std::optional<LUTData> lut = parseFile(path, &why);
        const QString file = QFileInfo(path).fileName();
        const QString failure = lut ? QString()
                                : why.isEmpty() ? QStringLiteral("LUT 파일을 읽을 수 없습니다: %1").arg(file)
                                                : why + QStringLiteral(": ") + file;
        MainQueue::async([lut = std::move(lut), failure, done] { done(lut, failure); });
    });
}

// ---- application -------------------------------------------------------------------------------

namespace {
// Four floats in one register (red, green, blue, pad): the eight corners mix in seven steps.
typedef float Float4 __attribute__((vector_size(16)));
}  // namespace

Lut3D::Lut3D(const LUTData& lut) : n_(int(lut.dimension)) {
    const size_t count = size_t(n_) * n_ * n_;
    if (n_ < 1 || lut.data.size() < qsizetype(count * 4 * sizeof(float))) {
        n_ = 0;
        return;
    }
    // The entries are used in place (red, green, blue and a fourth value the pass ignores).
    table_ = lut.data;
    const size_t step = n_ > 1 ? 1 : 0;
    strides_[0] = step;
    strides_[1] = step * size_t(n_);
    strides_[2] = step * size_t(n_) * size_t(n_);
    const size_t scale[3] = {1, size_t(n_), size_t(n_) * size_t(n_)};
    for (int c = 0; c < 3; ++c) {
        const float lo = lut.domainMin[c], span = lut.domainMax[c] - lut.domainMin[c];
        for (int v = 0; v < 256; ++v) {
            float pos = (v / 255.0f - lo) / span * float(n_ - 1);
            pos = std::clamp(pos, 0.0f, float(n_ - 1));
            const int i = std::min(int(pos), std::max(0, n_ - 2));
            axes_[c].offset[v] = int(size_t(i) * scale[c]);
            axes_[c].frac[v] = n_ > 1 ? pos - float(i) : 0.0f;
        }
    }
}

namespace {

inline Float4 mix(const float* table, size_t base, const size_t* strides, float fr, float fg, float fb) {
    const auto at = [table](size_t entry) {
        Float4 v;
        __builtin_memcpy(&v, table + entry * 4, sizeof v);
        return v;
    };
    const size_t sr = strides[0], sg = strides[1], sb = strides[2];
    const Float4 c00 = at(base) + (at(base + sr) - at(base)) * fr;
    const Float4 c10 = at(base + sg) + (at(base + sg + sr) - at(base + sg)) * fr;
    const Float4 c01 = at(base + sb) + (at(base + sb + sr) - at(base + sb)) * fr;
    const Float4 c11 = at(base + sb + sg) + (at(base + sb + sg + sr) - at(base + sb + sg)) * fr;
    const Float4 c0 = c00 + (c10 - c00) * fg;
    const Float4 c1 = c01 + (c11 - c01) * fg;
    return c0 + (c1 - c0) * fb;
}

}  // namespace

void Lut3D::apply(QImage& image) const {
    if (n_ < 1 || image.isNull() || image.depth() != 32) return;
    const int width = image.width();
    const size_t stride = image.bytesPerLine();
    uchar* bits = image.bits();
    const float* table = reinterpret_cast<const float*>(table_.constData());
    const size_t* strides = strides_;
    const Axis& ar = axes_[0];
    const Axis& ag = axes_[1];
    const Axis& ab = axes_[2];
    // Extreme entries can mix to NaN, which no clamp holds: such a colour comes out black.
    const auto toByte = [](float x) {
        const float v = x * 255.0f + 0.5f;
        return v > 0.0f ? uint(std::min(v, 255.0f)) : 0u;
    };
    cv::parallel_for_(cv::Range(0, image.height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + size_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                const QRgb px = line[x];
                const int lr = qRed(px), lg = qGreen(px), lb = qBlue(px);
                const size_t base = size_t(ar.offset[lr]) + size_t(ag.offset[lg]) + size_t(ab.offset[lb]);
                const Float4 out = mix(table, base, strides, ar.frac[lr], ag.frac[lg], ab.frac[lb]);
                line[x] = (px & 0xff000000u) | (toByte(out[0]) << 16) | (toByte(out[1]) << 8) | toByte(out[2]);
            }
        }
    });
}

}  // namespace LUTService
