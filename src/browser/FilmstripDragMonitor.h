#pragma once

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <limits>
#include <optional>

// Decides when a press and movement over the filmstrip turns into a file drag, free of widgets.
// The strip reports its cell frames and its resize handle (all in the strip's own coordinates)
// and feeds it the left-button presses, movements and releases. Presses on or near the handle,
// during a resize or just after one never start a drag, so resizing cannot drag files away.
class FilmstripDragMonitor {
public:
    static constexpr double threshold = 6.0;      // movement that starts a drag (strictly more)
    static constexpr double handleMargin = 48.0;  // around the resize handle: no drags
    static constexpr double resizeGrace = 0.25;   // seconds after a resize with no drags

    QHash<QUuid, QRectF> cellFrames;
    QRectF resizeHandleFrame;  // empty: no handle reported
    bool isResizeActive = false;
    double resizeEndedAt = -std::numeric_limits<double>::infinity();

    void press(const QPointF& pos, double now);
    void release();
    // The pressed photo when this movement starts the drag; nothing otherwise (and for every later
    // movement of the same press).
    std::optional<QUuid> moved(const QPointF& pos);

    std::optional<QUuid> photoAt(const QPointF& pos) const;
    bool isSuppressed() const { return suppressUntilMouseUp_; }
    bool didStartDrag() const { return didStartDrag_; }
    const std::optional<QUuid>& downPhotoID() const { return downPhotoID_; }

private:
    bool nearHandle(const QPointF& pos) const;

    std::optional<QPointF> downLocation_;
    std::optional<QUuid> downPhotoID_;
    bool didStartDrag_ = false;
    bool suppressUntilMouseUp_ = false;
};

namespace FilmstripDrag {
constexpr int imageSide = 80;
// The drag picture: the thumbnail fitted and centred in an 80 x 80 square, with a blue count
// pill in the top right corner when more than one entry goes. Null without a thumbnail.
QImage dragImage(const QImage& thumbnail, int count);
} // namespace FilmstripDrag
