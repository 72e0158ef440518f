#pragma once

// Small video files written on the fly through FFmpeg: frame i is a flat grey of a level that
// names it (levelOf), so a test can tell which frame it got; optional sound.
#include <QString>

namespace VideoFixtures {

struct Spec {
    int width = 160;
    int height = 96;
    int frames = 60;
    int fpsNum = 30;
    int fpsDen = 1;
    const char* codec = "libx264";  // or "mpeg4"
    int gop = 12;                   // frames between key frames
    bool grey = true;               // flat grey frames; false: a moving gradient with noise
    // Sound: a 440 Hz tone at `toneLevel` (0...1 of full scale) over the first half, silence after.
    bool audio = false;
    double toneLevel = 0.5;
    int rotation = 0;               // display rotation in degrees clockwise
};

// Grey level (video range) of frame i of a grey clip; distinct for the first 109 frames.
int levelOf(int frame);
// The frame whose level is closest to `grey` (mean of a decoded picture).
int frameOfLevel(double grey);

bool write(const QString& path, const Spec& spec);

}  // namespace VideoFixtures
