#pragma once

// Small video files written on the fly through FFmpeg: frame i is a flat grey of a level that
// names it (levelOf), so a test can tell which frame it got; optional sound, a display rotation,
// colour bars of known colours in a tagged colour matrix, frame times of one's own (variable
// frame rate), colour and container tags, HEVC.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace VideoFixtures {

enum class Picture {
    grey,     // flat grey naming the frame
    moving,   // a moving gradient with a little noise
    noise,    // random samples everywhere (incompressible: a high bit rate)
    corner,   // grey naming the frame, with a white block in the stored picture's top-left corner
    bars,     // vertical bars of barColours(), the same in every frame
};

struct Spec {
    int width = 160;
    int height = 96;
    int frames = 60;
    int fpsNum = 30;
    int fpsDen = 1;
    const char* codec = "libx264";  // "libx265", "mpeg4"
    int gop = 12;                   // frames between key frames
    Picture picture = Picture::grey;
    bool lossless = false;          // exact samples (x264/x265 lossless)
    // Sound: a 440 Hz tone at `toneLevel` (0...1 of full scale) over the first half, silence after.
    bool audio = false;
    double toneLevel = 0.5;
    int rotation = 0;               // display rotation in degrees clockwise
    // Presentation time of each frame in seconds (variable frame rate); empty: frame i at i / fps.
    std::vector<double> times;
    // Bars (and the tags) in the BT.709 matrix, video range; otherwise BT.601 and untagged.
    bool bt709 = false;
    // A transfer characteristic tag by FFmpeg's name ("log100", "arib-std-b67"); empty: none.
    QByteArray transfer;
    // Container metadata (key, value), written as the file's own tags.
    QList<QPair<QByteArray, QByteArray>> tags;
    // Every timestamp this much later (seconds), as FFmpeg's -output_ts_offset writes them.
    double startOffset = 0;
    // The index (moov) before the data, as a streaming-ready file has it.
    bool faststart = false;
};

// Grey level (video range) of frame i of a grey clip; distinct for the first 109 frames.
int levelOf(int frame);
// The frame whose level is closest to `grey` (mean of a decoded picture).
int frameOfLevel(double grey);

// The colours of the bars, left to right (equal widths).
const QList<QColor>& barColours();

// False when the file could not be written (or the codec is not built in: see hasEncoder).
bool write(const QString& path, const Spec& spec);
bool hasEncoder(const char* codec);

}  // namespace VideoFixtures
