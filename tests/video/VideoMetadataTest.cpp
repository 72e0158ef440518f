// Codec names, capture gamma and LOG detection.
#include "video/VideoMetadata.h"

#include <gtest/gtest.h>

namespace {

using namespace VideoMetadataRules;

TEST(VideoMetadata, CodecNames) {
    EXPECT_EQ(fourCC(0x61766331u), QStringLiteral("avc1"));
    EXPECT_EQ(fourCC(0x00ff0000u), QStringLiteral("unknown"));
    const struct {
        const char* code;
        const char* name;
    } cases[] = {{"apcn", "ProRes 422"}, {"apcs", "ProRes 422 LT"}, {"hev1", "HEVC"}, {"aprn", "ProRes RAW"}, {"mjp2", "MJP2"}};
    for (const auto& c : cases) EXPECT_EQ(codecName(QLatin1String(c.code)), QLatin1String(c.name)) << c.code;
}

TEST(VideoMetadata, CaptureGamma) {
    using Items = QList<QPair<QString, QString>>;
    EXPECT_EQ(captureGamma(Items{{"com.sony.gamma", "S-Log3"}}), QStringLiteral("S-Log3"));
    EXPECT_EQ(captureGamma(Items{{"comment", "shot in V-Log L"}}), QStringLiteral("shot in V-Log L"));
    EXPECT_FALSE(captureGamma(Items{{"encoder", "cine encoder"}}));
    EXPECT_FALSE(captureGamma(Items{{"title", "backlog review"}}));
}

TEST(VideoMetadata, LogDetection) {
    struct Case {
        const char* path;
        const char* codec;
        float mbps;
        const char* transfer;
        const char* primaries;
        const char* gamma;
        bool log;
    };
    const Case cases[] = {
        {"/m/C0001.MP4", "avc1", 100, nullptr, nullptr, nullptr, true},
        {"/m/C0001.MP4", "avc1", 40, nullptr, nullptr, nullptr, false},
        {"/m/M001_0001.MOV", "avc1", 61, nullptr, nullptr, nullptr, true},
        {"/m/M001_0001.MOV", "avc1", 60, nullptr, nullptr, nullptr, false},
        {"/m/A7_SLOG3/clip.mp4", "avc1", 10, nullptr, nullptr, nullptr, true},
        {"/m/clip_SLOG3.mp4", "avc1", 10, nullptr, nullptr, nullptr, true},
        {"/m/SHREDDED/clip.mp4", "avc1", 10, nullptr, nullptr, nullptr, false},
        {"/m/FIRED_UP.mp4", "avc1", 10, nullptr, nullptr, nullptr, false},
        {"/m/A001_RED.mov", "avc1", 10, nullptr, nullptr, nullptr, true},
        // High-rate HEVC is LOG only when a tag names a flat curve; the rate alone never is.
        {"/m/x.mov", "hvc1", 141, nullptr, nullptr, nullptr, false},
        {"/m/x.mov", "hvc1", 141, "ITU_R_709_2", "ITU_R_709_2", nullptr, false},
        {"/m/x.mov", "hvc1", 141, nullptr, nullptr, "HLG3", false},
        {"/m/x.mov", "hvc1", 81, nullptr, nullptr, "Cine4", true},
        {"/m/x.mov", "hev1", 81, "SMPTE_428", nullptr, nullptr, true},
        {"/m/x.mov", "hvc1", 80, nullptr, nullptr, "Cine4", false},
        // HDR tags and wide primaries alone are not LOG; nor do the bit-rate guesses count for them.
        {"/m/IMG_0001.MOV", "hvc1", 100, "ITU_R_2100_HLG", "ITU_R_2020", nullptr, false},
        {"/m/IMG_0002.MOV", "hvc1", 100, "SMPTE_ST_2084_PQ", "P3_D65", nullptr, false},
        {"/m/x.mov", "avc1", 10, "Linear", nullptr, nullptr, false},
        {"/m/x.mov", "avc1", 10, nullptr, "ITU_R_2020", nullptr, false},
        {"/m/x.mov", "avc1", 10, "Apple-Log", nullptr, nullptr, true},
        {"/m/x.mov", "ap4h", 10, nullptr, nullptr, nullptr, true},
        {"/m/x.mov", "avc1", 10, nullptr, nullptr, "S-Log3", true},
        {"/m/x.mov", "avc1", 10, nullptr, nullptr, "HLG", false},
        {"/m/PRIVATE/M4ROOT/CLIP/x.mp4", "avc1", 51, nullptr, nullptr, nullptr, true},
        {"/m/PRIVATE/M4ROOT/CLIP/x.mp4", "avc1", 50, nullptr, nullptr, nullptr, false},
        {"/media/card/private/AVCHD/x.mts", "avc1", 51, nullptr, nullptr, nullptr, true},
        // The card words inside other names are no card.
        {"/m/VideoClips/x.mp4", "avc1", 100, nullptr, nullptr, nullptr, false},
        {"/m/ECLIPSE/x.mp4", "avc1", 100, nullptr, nullptr, nullptr, false},
        {"/m/CLIP.mp4", "avc1", 100, nullptr, nullptr, nullptr, false},
        {"/m/DJI_0001.MP4", "avc1", 61, nullptr, nullptr, nullptr, true},
        {"/m/x.mov", "aprn", 10, nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        VideoMetadata m;
        m.codec = QLatin1String(c.codec);
        m.bitrate = c.mbps;
        if (c.transfer) m.transferFunction = QLatin1String(c.transfer);
        if (c.primaries) m.colorPrimaries = QLatin1String(c.primaries);
        if (c.gamma) m.captureGamma = QLatin1String(c.gamma);
        EXPECT_EQ(detectLOGProfile(m, QLatin1String(c.path)), c.log) << c.path << " " << c.codec << " " << c.mbps;
    }
}

TEST(VideoMetadata, DiagnosticLine) {
    VideoMetadata m;
    m.fps = 29.97f;
    m.fpsNum = 30000;
    m.fpsDen = 1001;
    m.codec = QStringLiteral("hvc1");
    m.colorPrimaries = QStringLiteral("ITU_R_2020");
    m.transferFunction = QStringLiteral("ITU_R_709_2");
    m.bitrate = 100.4f;
    m.isLOG = true;
    EXPECT_EQ(diagnosticLine(m, QStringLiteral("/a/C0001.MP4")),
              QStringLiteral("[LUT detect] C0001.MP4 codec=hvc1 primaries=ITU_R_2020 transfer=ITU_R_709_2 gamma=- "
                             "bitrate=100Mbps → isLOG=true isRAW=false"));
}

}  // namespace
