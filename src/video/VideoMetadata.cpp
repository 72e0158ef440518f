#include "video/VideoMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace VideoMetadataRules {

namespace {

// Camera LOG words as they appear in file and folder names (upper case).
const QStringList& cameraWords() {
    static const QStringList words = {
        "SLOG", "S-LOG", "CLOG", "C-LOG", "VLOG", "V-LOG", "NLOG",  "N-LOG",   "FLOG",  "F-LOG",
        "LOG-C", "LOGC", "DLOG", "D-LOG", "DLOGM", "D-LOG-M", "BRAW", "BMPCC", "RED", "ARRI"};
    return words;
}

// Capture gamma words (lower case).
const QStringList& gammaWords() {
    static const QStringList words = {"s-log", "slog", "c-log", "clog", "v-log", "vlog", "n-log",
                                      "nlog", "f-log", "flog", "log-c", "logc", "log3g", "redlog",
                                      "red log", "bmdfilm", "davinci", "arri log", "alexa log",
                                      "s-gamut", "sgamut"};
    return words;
}

// Log curves named outright in a metadata value (lower case).
const QStringList& curveWords() {
    static const QStringList words = {"s-log", "slog", "c-log", "clog", "v-log", "vlog",
                                      "n-log", "f-log", "log-c", "s-gamut"};
    return words;
}

// `word` occurs in `text` with no letter right before or after it ("SLOG3" holds SLOG;
// "SHREDDED" does not hold RED).
bool containsWord(const QString& text, const QString& word) {
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const bool before = at > 0 && text[at - 1].isLetter();
        const qsizetype end = at + word.size();
        const bool after = end < text.size() && text[end].isLetter();
        if (!before && !after) return true;
    }
    return false;
}

bool containsAnyWord(const QString& text, const QStringList& words) {
    for (const QString& w : words)
        if (containsWord(text, w)) return true;
    return false;
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (text.contains(QLatin1String(p))) return true;
    return false;
}

// HLG and PQ tags describe display-referred HDR video (phones record it), not LOG.
bool isHDRTransfer(const std::optional<QString>& transfer) {
    if (!transfer) return false;
    const QString t = transfer->toLower();
    return containsAny(t, {"hlg", "pq", "2084", "arib-std-b67", "arib_std_b67", "2100"});
}

// Curves of ordinary (display-referred) video: BT.709, BT.601, sRGB, plain gamma and the like.
bool isDisplayTransfer(const QString& lower) {
    return containsAny(lower, {"709", "601", "170m", "470", "2020", "srgb", "61966-2-1", "gamma", "240m"});
}

// A tag says the picture was recorded on a flat curve: a camera picture profile that is neither
// a display nor an HDR curve, or a transfer characteristic of that kind.
bool hasFlatCurveTag(const VideoMetadata& meta) {
    if (meta.captureGamma && !containsAny(meta.captureGamma->toLower(), {"hlg", "pq", "709", "601", "srgb"})) return true;
    if (meta.transferFunction && !isHDRTransfer(meta.transferFunction) && !isDisplayTransfer(meta.transferFunction->toLower()))
        return true;
    return false;
}

}  // namespace

QString fourCC(uint32_t code) {
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint c = (code >> shift) & 0xff;
        if (c < 0x20 || c > 0x7e) return QStringLiteral("unknown");
        s.append(QChar(c));
    }
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t')) s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t')) s.chop(1);
    return s;
}

QString fourCC(const QString& code) {
    uint32_t v = 0;
    const QByteArray b = code.toLatin1().leftJustified(4, ' ', true);
    for (char c : b) v = (v << 8) | uint8_t(c);
    return fourCC(v);
}

QString codecName(const QString& code) {
    static const QList<QPair<QString, QString>> names = {
        {"ap4h", "ProRes 4444"},    {"ap4x", "ProRes 4444 XQ"}, {"apch", "ProRes 422 HQ"},
        {"apcn", "ProRes 422"},     {"apcs", "ProRes 422 LT"},  {"apco", "ProRes 422 Proxy"},
        {"aprh", "ProRes RAW HQ"},  {"aprn", "ProRes RAW"},     {"avc1", "H.264"},
        {"hvc1", "HEVC"},           {"hev1", "HEVC"},           {"av01", "AV1"},
        {"vp09", "VP9"}};
    for (const auto& [c, n] : names)
        if (c == code) return n;
    return code.toUpper();
}

std::optional<QString> captureGamma(const QList<QPair<QString, QString>>& items) {
    for (const auto& [key, value] : items) {
        const QString k = key.toLower();
        const QString v = value.toLower();
        const bool gammaKey = containsAny(k, {"gamma", "gamut", "colorprofile", "pictureprofile", "creativelook",
                                              "picprofile", "color", "profile"});
        if (gammaKey && containsAny(v, {"log", "gamut", "film", "flat", "cine", "hlg"})) return value;
        if (containsAnyWord(v, curveWords())) return value;
    }
    return std::nullopt;
}

bool detectLOGProfile(const VideoMetadata& meta, const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName().toUpper();
    const QString folder = info.dir().dirName().toUpper();
    if (meta.captureGamma && containsAnyWord(meta.captureGamma->toLower(), gammaWords())) return true;
    if (containsAnyWord(name, cameraWords())) return true;
    if (containsAnyWord(folder, cameraWords())) return true;
    if (meta.transferFunction) {
        const QString t = meta.transferFunction->toLower();
        if (!isHDRTransfer(meta.transferFunction) && t.contains(QLatin1String("log"))) return true;
    }
    if (meta.codec == QLatin1String("ap4h") || meta.codec == QLatin1String("ap4x")) return true;
    // Guesses from camera file naming and bit rate. A clip tagged HLG or PQ is HDR video, which
    // these guesses would otherwise take for LOG (phones record high-rate HEVC HDR).
    if (isHDRTransfer(meta.transferFunction)) return false;
    static const QRegularExpression sonyName(QStringLiteral("^C\\d{4}\\.(MP4|MXF)$"));
    static const QRegularExpression panasonicName(QStringLiteral("^M\\d{2,3}_\\d{4}\\.(MP4|MOV)$"));
    if (sonyName.match(name).hasMatch() && meta.bitrate > 40) return true;
    if (panasonicName.match(name).hasMatch() && meta.bitrate > 60) return true;
    if (name.startsWith(QLatin1String("DJI_")) && meta.bitrate > 60) return true;
    // A camera card's layout (PRIVATE/M4ROOT/CLIP): the words count as whole folder names of the
    // path, never inside another name ("VideoClips", "ECLIPSE").
    const QStringList folders = QDir::cleanPath(info.absolutePath()).toUpper().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if ((folders.contains(QLatin1String("M4ROOT")) || folders.contains(QLatin1String("CLIP")) ||
         folders.contains(QLatin1String("PRIVATE"))) &&
        meta.bitrate > 50)
        return true;
    // Ordinary cameras and phones record HEVC above 80 Mbit/s too: the rate alone says nothing.
    if (meta.codec == QLatin1String("hvc1") || meta.codec == QLatin1String("hev1")) return meta.bitrate > 80 && hasFlatCurveTag(meta);
    return false;
}

QString diagnosticLine(const VideoMetadata& meta, const QString& path) {
    const auto orDash = [](const std::optional<QString>& s) { return s ? *s : QStringLiteral("-"); };
    return QStringLiteral("[LUT detect] %1 codec=%2 primaries=%3 transfer=%4 gamma=%5 bitrate=%6Mbps → isLOG=%7 isRAW=%8")
        .arg(QFileInfo(path).fileName(), meta.codec, orDash(meta.colorPrimaries), orDash(meta.transferFunction),
             orDash(meta.captureGamma))
        .arg(qint64(meta.bitrate))
        .arg(meta.isLOG ? QStringLiteral("true") : QStringLiteral("false"),
             meta.isRAWVideo ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace VideoMetadataRules
