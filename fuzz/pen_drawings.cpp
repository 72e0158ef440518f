// A client's pen drawing as the viewer receives it from anyone who can write to the shared
// feedback folder: what is read stays within its caps, and what is drawn stays within the frame's
// region and the drawing budget, with widths a pen can have.
#include "FuzzSupport.h"
#include "client-selection/ClientPenOverlayDrawings.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    namespace Pen = ClientPenOverlayDrawings;
    const QList<Pen::PenStroke> strokes = Pen::parse(QString::fromUtf8(FuzzSupport::bytes(data, size)));
    FUZZ_CHECK(strokes.size() <= Pen::maxStrokes);
    qsizetype points = 0;
    for (const Pen::PenStroke& s : strokes) {
        FUZZ_CHECK(!s.points.isEmpty() && s.points.size() <= Pen::maxPointsPerStroke);
        FUZZ_CHECK(s.color.isValid() && s.width <= Pen::maxWidth);
        points += s.points.size();
    }
    FUZZ_CHECK(points <= Pen::maxTotalPoints);

    for (const qreal ratio : {1.0, 2.0}) {
        const QSizeF frame(800, 533);
        const QList<Pen::DrawnStroke> drawn = Pen::prepare(strokes, frame, ratio);
        qsizetype segments = 0;
        for (const Pen::DrawnStroke& d : drawn) {
            FUZZ_CHECK(d.width >= Pen::minDrawnWidth && d.width <= Pen::maxWidth);
            for (const QLineF& line : d.segments) {
                for (const QPointF p : {line.p1(), line.p2()})
                    FUZZ_CHECK(std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= -4 * frame.width() &&
                               p.x() <= 5 * frame.width() && p.y() >= -4 * frame.height() && p.y() <= 5 * frame.height());
            }
            segments += d.segments.size();
        }
        FUZZ_CHECK(segments <= Pen::maxDrawnSegments);
    }
    return 0;
}
