#pragma once

#include "client-selection/ClientPenOverlayDrawings.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QWidget>

// The client's pen strokes drawn over the photo in the large preview. The preview frames it to
// the photo as drawn; strokes scale with that frame, line widths do not. Transparent to the mouse.
class ClientPenOverlayView : public QWidget {
    Q_OBJECT
public:
    using PenStroke = ClientPenOverlayDrawings::PenStroke;

    ClientPenOverlayView(const QString& penDrawingsJSON, QSize imageSize, QSizeF displaySize,
                         QWidget* parent = nullptr);

    const QString& penDrawingsJSON() const { return penDrawingsJSON_; }
    const QList<PenStroke>& parsedDrawings() const { return parsedDrawings_; }
    QSize imageSize() const { return imageSize_; }
    QSizeF displaySize() const { return displaySize_; }

    // The drawing is made into a picture once per frame size and shown from it.
    // The picture of `strokes` for a frame of `size` points at `devicePixelRatio` (any thread).
    static QImage picture(const QList<ClientPenOverlayDrawings::DrawnStroke>& strokes, QSize size, qreal devicePixelRatio);
    // The picture last painted from; null until the first paint.
    const QImage& shownPicture() const { return picture_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void parse();

    QString penDrawingsJSON_;
    QSize imageSize_;
    QSizeF displaySize_;
    QList<PenStroke> parsedDrawings_;
    bool parsed_ = false;
    QImage picture_;
};
