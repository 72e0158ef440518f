#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// Three-dimensional colour lookup tables read from .cube and .3dl text files, and the pass that
// applies one to a video frame.
namespace LUTService {

// One loaded table. `data` holds dimension³ entries of four native floats (red, green, blue, 1),
// red varying fastest, then green, then blue. Two tables are the same table when their files are.
struct LUTData {
    qint64 dimension = 0;
    QByteArray data;
    QString name;
    QString url;  // local file path
    // Input range mapped onto the table's first and last points (DOMAIN_MIN / DOMAIN_MAX).
    std::array<float, 3> domainMin{0.f, 0.f, 0.f};
    std::array<float, 3> domainMax{1.f, 1.f, 1.f};

    bool operator==(const LUTData& other) const { return url == other.url; }
};

// Largest table edge accepted, for both formats: real tables go up to 65 points a side; a larger
// one would take hundreds of megabytes for nothing.
inline constexpr int maxDimension = 128;
// Larger files are refused unread.
inline constexpr qint64 maxFileBytes = 100'000'000;

// The parsers fill `why` (when given) with a Korean reason when a table is refused for its size.
std::optional<LUTData> parseCubeFile(const QString& path, QString* why = nullptr);
std::optional<LUTData> parse3dlFile(const QString& path, QString* why = nullptr);
// The parser the extension selects: ".3dl" (any case) the .3dl one, anything else the .cube one.
std::optional<LUTData> parseFile(const QString& path, QString* why = nullptr);
// The text parsers behind the file readers (name: the provisional display name).
std::optional<LUTData> parseCubeText(const QString& text, const QString& name, const QString& path = {}, QString* why = nullptr);
std::optional<LUTData> parse3dlText(const QString& text, const QString& name, const QString& path = {}, QString* why = nullptr);

// The open panel titled "LUT 파일 선택" for one .cube or .3dl file (main thread); the chosen file
// is parsed on a worker and `done` runs on the main thread with the table, or nothing when the
// panel was cancelled or the file could not be read (`failure` then says so in Korean, naming
// the file; empty for a cancelled panel).
void openLUTFile(QWidget* parent, std::function<void(std::optional<LUTData>, QString failure)> done);
// Test seam: answers the panel instead of showing it (empty: cancelled). Unset: the real panel.
void setOpenPanelForTesting(std::function<QString()> panel);

// A table prepared for fast application: per-channel index and weight tables for the 256 input
// levels over the table's own buffer (shared, not copied). Immutable once built; any thread.
class Lut3D {
public:
    explicit Lut3D(const LUTData& lut);
    int dimension() const { return n_; }
    // Maps every pixel of a 32-bit image (RGB32 / ARGB32 / ARGB32_Premultiplied treated as
    // straight colour; alpha kept) in place, trilinear, rows in parallel.
    void apply(QImage& image) const;

private:
    struct Axis {
        std::array<int, 256> offset;  // lower point, in entries along this axis's stride
        std::array<float, 256> frac;  // weight of the upper point
    };
    int n_ = 0;
    QByteArray table_;  // the LUT's n³ entries of red, green, blue and 1, shared with its LUTData
    std::array<Axis, 3> axes_;
    size_t strides_[3] = {0, 0, 0};  // entries between neighbours along red, green, blue
};

}  // namespace LUTService
