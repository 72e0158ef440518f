#pragma once

#include <QImage>

struct AVCodecParameters;
struct AVFrame;
struct SwsContext;
class QVideoFrame;

// How one clip's stored pictures become the RGB the person sees: the colour matrix and range its
// stream declares and its display rotation. Every path takes the clip's look from here, so a
// paused frame, a playing frame and an exported still of the same moment are the same pixels.
struct VideoPictureLook {
    int colorSpace = 1;      // FFmpeg's colour matrix (AVColorSpace); 1 is BT.709
    bool fullRange = false;  // samples use 0-255 rather than video range (16-235)
    int rotation = 0;        // clockwise degrees: 0, 90, 180 or 270

    // The stream's tags; an untagged stream is taken as players take it: BT.709 from HD size up,
    // BT.601 below. Transfer and primaries pass unchanged, as FFmpeg's own conversion leaves them.
    static VideoPictureLook of(const AVCodecParameters* stream, int rotation);
    bool operator==(const VideoPictureLook&) const = default;
};

// Turns decoded pictures into upright RGB32 images in a clip's look. One thread at a time.
class VideoFrameConverter {
public:
    explicit VideoFrameConverter(const VideoPictureLook& look = {});
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    const VideoPictureLook& look() const { return look_; }

    // Null when the picture cannot be converted.
    QImage convert(const AVFrame* frame);
    // A frame of the playback engine, mapped here; frames in layouts FFmpeg does not know fall
    // back to Qt's own conversion (still turned upright).
    QImage convert(const QVideoFrame& frame);

private:
    QImage convertPlanes(const uint8_t* const planes[4], const int strides[4], int format, int width, int height);
    QImage upright(QImage image) const;

    VideoPictureLook look_;
    SwsContext* sws_ = nullptr;
    int swsFormat_ = -1;
    int swsWidth_ = 0;
    int swsHeight_ = 0;
};
