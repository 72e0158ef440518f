#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

// Technical facts of one clip and the decision whether it is LOG footage.
struct VideoMetadata {
    qint64 width = 0;   // upright (rotation applied)
    qint64 height = 0;
    float fps = 0;
    // The exact frame rate as a fraction (30000/1001 for 29.97); 0/0 when unknown.
    int fpsNum = 0;
    int fpsDen = 0;
    double duration = 0;
    QString codec;              // four-character code, e.g. "avc1"
    QString codecDescription;   // e.g. "H.264"
    float bitrate = 0;          // Mbit/s of the video stream
    qint64 audioChannels = 0;
    double audioSampleRate = 0;
    std::optional<QString> colorPrimaries;    // e.g. "ITU_R_2020"
    std::optional<QString> transferFunction;  // e.g. "ITU_R_2100_HLG"
    std::optional<QString> captureGamma;      // camera gamma named in the file's metadata
    bool isLOG = false;
    bool isRAWVideo = false;
    qint64 fileSize = 0;

    bool operator==(const VideoMetadata&) const = default;
};

namespace VideoMetadataRules {

// Four characters, most significant byte first; "unknown" when not ASCII.
QString fourCC(uint32_t code);
QString fourCC(const QString& code);
// Readable codec name of a four-character code ("apch" → "ProRes 422 HQ").
QString codecName(const QString& fourCC);

// The capture gamma among (key, value) metadata items of the file and its video track: a gamma or
// profile key with a log-like value, else any value naming a camera log curve. Nothing otherwise.
std::optional<QString> captureGamma(const QList<QPair<QString, QString>>& items);

// LOG footage by capture gamma, camera words in the file or folder name, the transfer tag,
// ProRes 4444, and (only when no HDR transfer tag says what the clip is) the camera-file naming
// and bit-rate guesses; high-rate HEVC only with a tag of a flat curve (a camera profile or a
// transfer that is not a display one). Words match whole, never inside another word.
bool detectLOGProfile(const VideoMetadata& meta, const QString& path);

// The one diagnostic line per opened clip ("[LUT detect] ..."), without the newline.
QString diagnosticLine(const VideoMetadata& meta, const QString& path);

}  // namespace VideoMetadataRules
