#include "video/VideoMarkerService.h"

#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "video/VideoDecoder.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

const char* const nsRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const nsXMP = "http://ns.adobe.com/xap/1.0/";
const char* const nsDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

const QRegularExpression& blockPattern() {
    static const QRegularExpression re(
        QStringLiteral("<!--\\s*korvanel:markers\\s*-->[\\s\\S]*?<!--\\s*/korvanel:markers\\s*-->"));
    return re;
}

std::mutex& exivMutex() {
    static std::mutex m;
    return m;
}

void prepareExiv2() {
    static const bool once = [] {
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(VideoMarkerService::ownNamespace, "korvanel");
        Exiv2::XmpProperties::registerNs(nsDM, "xmpDM");
        return true;
    }();
    Q_UNUSED(once);
}

// Every property of a packet as key → value text; nothing when it is not XMP.
std::optional<QMap<QString, QString>> properties(const QString& text) {
    std::lock_guard<std::mutex> guard(exivMutex());
    prepareExiv2();
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, text.toStdString()) != 0) return std::nullopt;
        QMap<QString, QString> out;
        for (const auto& d : xmp) out.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isMarkerKey(const QString& key) {
    return key.startsWith(QLatin1String("Xmp.korvanel.")) || key.startsWith(QLatin1String("Xmp.xmpDM.markers"));
}

// The properties that are not ours (our own namespace and the dynamic-media marker list).
QMap<QString, QString> foreignProperties(const QMap<QString, QString>& all) {
    QMap<QString, QString> out;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (!isMarkerKey(it.key())) out.insert(it.key(), it.value());
    return out;
}

QString seconds3(double s) { return QString::asprintf("%.3f", s); }

qint64 frames(double seconds, double fps) {
    const double count = std::trunc(seconds * (fps > 0 ? fps : 30.0) + 1e-9);
    // A time another program wrote may lie past any clip, where no integer holds its frame.
    return count < 9.2e18 ? qint64(count) : std::numeric_limits<qint64>::max();
}

QString markerBlock(const VideoMarkers& m, double fps) {
    QStringList lines;
    lines << QStringLiteral("<!-- korvanel:markers -->");
    if (m.inSeconds) lines << QStringLiteral("    <korvanel:inSeconds>%1</korvanel:inSeconds>").arg(seconds3(*m.inSeconds));
    if (m.outSeconds)
        lines << QStringLiteral("    <korvanel:outSeconds>%1</korvanel:outSeconds>").arg(seconds3(*m.outSeconds));
    lines << QStringLiteral("    <xmpDM:markers>") << QStringLiteral("      <rdf:Seq>");
    const auto entry = [&](const char* name, double s) {
        return QStringLiteral("        <rdf:li rdf:parseType=\"Resource\"><xmpDM:name>%1</xmpDM:name><xmpDM:startTime>%2"
                              "</xmpDM:startTime></rdf:li>")
            .arg(QLatin1String(name))
            .arg(frames(s, fps));
    };
    if (m.inSeconds) lines << entry("In", *m.inSeconds);
    if (m.outSeconds) lines << entry("Out", *m.outSeconds);
    lines << QStringLiteral("      </rdf:Seq>") << QStringLiteral("    </xmpDM:markers>")
          << QStringLiteral("    <!-- /korvanel:markers -->");
    return lines.join(QLatin1Char('\n'));
}

QString newPacket(const QString& block) {
    QString s;
    s += QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    s += QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
    s += QStringLiteral("  <rdf:RDF xmlns:rdf=\"%1\">\n").arg(QLatin1String(nsRDF));
    s += QStringLiteral("    <rdf:Description\n");
    s += QStringLiteral("      xmlns:xmp=\"%1\"\n").arg(QLatin1String(nsXMP));
    s += QStringLiteral("      xmlns:xmpDM=\"%1\"\n").arg(QLatin1String(nsDM));
    s += QStringLiteral("      xmlns:korvanel=\"%1\">\n").arg(QLatin1String(VideoMarkerService::ownNamespace));
    s += block;
    s += QStringLiteral("\n    </rdf:Description>\n  </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    return s;
}

// The markers as the sidecar holds them: seconds with three decimals.
VideoMarkers asWritten(const VideoMarkers& m) {
    const auto written = [](const std::optional<double>& s) -> std::optional<double> {
        if (!s) return std::nullopt;
        return seconds3(*s).toDouble();
    };
    return {written(m.inSeconds), written(m.outSeconds)};
}

// True when `edited` is XMP holding every foreign property of `original` unchanged and exactly
// the markers `expected` as written (or none when empty).
bool keepsEverything(const QString& original, const QString& edited, const VideoMarkers& expected, double fps) {
    const auto before = properties(original);
    const auto after = properties(edited);
    if (!before || !after) return false;
    if (foreignProperties(*before) != foreignProperties(*after)) return false;
    return expected.isEmpty() || VideoMarkerService::parseXMP(edited, fps) == asWritten(expected);
}

// Our properties written through Exiv2 into an existing packet; other dynamic-media markers kept.
std::optional<QString> rewriteWithExiv2(const QString& existing, const VideoMarkers& m, double fps) {
    std::lock_guard<std::mutex> guard(exivMutex());
    prepareExiv2();
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, existing.toStdString()) != 0) return std::nullopt;
        // The marker list's entries, grouped by index; ours (In, Out) are dropped.
        QMap<int, QList<QPair<std::string, std::string>>> others;
        static const QRegularExpression item(QStringLiteral("^Xmp\\.xmpDM\\.markers\\[(\\d+)\\]/(.+)$"));
        QMap<int, QString> names;
        for (const auto& d : xmp) {
            const auto match = item.match(QString::fromStdString(d.key()));
            if (!match.hasMatch()) continue;
            const int index = match.captured(1).toInt();
            const QString field = match.captured(2);
            if (field == QLatin1String("xmpDM:name")) names.insert(index, QString::fromStdString(d.toString()).toLower());
            others[index].append({field.toStdString(), d.toString()});
        }
        for (auto it = xmp.begin(); it != xmp.end();) {
            const QString key = QString::fromStdString(it->key());
            it = isMarkerKey(key) ? xmp.erase(it) : std::next(it);
        }
        if (m.inSeconds) xmp["Xmp.korvanel.inSeconds"] = seconds3(*m.inSeconds).toStdString();
        if (m.outSeconds) xmp["Xmp.korvanel.outSeconds"] = seconds3(*m.outSeconds).toStdString();
        QList<QList<QPair<std::string, std::string>>> entries;
        for (auto it = others.begin(); it != others.end(); ++it) {
            const QString name = names.value(it.key());
            if (name == QLatin1String("in") || name == QLatin1String("out")) continue;
            entries.append(it.value());
        }
        if (m.inSeconds)
            entries.append({{"xmpDM:name", "In"}, {"xmpDM:startTime", std::to_string(frames(*m.inSeconds, fps))}});
        if (m.outSeconds)
            entries.append({{"xmpDM:name", "Out"}, {"xmpDM:startTime", std::to_string(frames(*m.outSeconds, fps))}});
        if (!entries.isEmpty()) {
            Exiv2::XmpTextValue seq;
            seq.setXmpArrayType(Exiv2::XmpValue::xaSeq);
            xmp.add(Exiv2::XmpKey("Xmp.xmpDM.markers"), &seq);
            for (int i = 0; i < entries.size(); ++i)
                for (const auto& [field, value] : entries[i])
                    xmp["Xmp.xmpDM.markers[" + std::to_string(i + 1) + "]/" + field] = value;
        }
        std::string out;
        if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat) != 0) return std::nullopt;
        return QString::fromStdString(out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The block inserted before the first closing rdf:Description, the namespaces it needs declared on
// that description; nothing when the text has no such element.
std::optional<QString> insertBlock(const QString& existing, const QString& block) {
    const qsizetype close = existing.indexOf(QLatin1String("</rdf:Description>"));
    if (close < 0) return std::nullopt;
    const qsizetype open = existing.lastIndexOf(QLatin1String("<rdf:Description"), close);
    if (open < 0) return std::nullopt;
    QString text = existing;
    QString declarations;
    const QString head = existing.left(close);
    if (!head.contains(QLatin1String("xmlns:xmpDM=")))
        declarations += QStringLiteral(" xmlns:xmpDM=\"%1\"").arg(QLatin1String(nsDM));
    if (!head.contains(QLatin1String("xmlns:korvanel=")))
        declarations += QStringLiteral(" xmlns:korvanel=\"%1\"").arg(QLatin1String(VideoMarkerService::ownNamespace));
    text.insert(close, block + QStringLiteral("\n  "));
    text.insert(open + qsizetype(qstrlen("<rdf:Description")), declarations);
    return text;
}

std::optional<double> number(const QString& s) {
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> ownValue(const QString& text, const char* name) {
    const QString n = QLatin1String(name);
    const QRegularExpression attr(QStringLiteral("korvanel:%1\\s*=\\s*\"([\\d.]+)\"").arg(n));
    if (const auto m = attr.match(text); m.hasMatch()) return number(m.captured(1));
    const QRegularExpression element(QStringLiteral("<korvanel:%1>([\\d.]+)</korvanel:%1>").arg(n));
    if (const auto m = element.match(text); m.hasMatch()) return number(m.captured(1));
    return std::nullopt;
}

}  // namespace

VideoMarkerService& VideoMarkerService::shared() {
    static VideoMarkerService* service = new VideoMarkerService;
    return *service;
}

QString VideoMarkerService::sidecarPath(const QString& videoPath) { return videoPath + QStringLiteral(".xmp"); }

VideoMarkers VideoMarkerService::parseXMP(const QString& text, double fps) {
    if (!(fps > 0)) fps = 30.0;
    VideoMarkers m;
    m.inSeconds = ownValue(text, "inSeconds");
    m.outSeconds = ownValue(text, "outSeconds");
    if (m.inSeconds && m.outSeconds) return m;
    static const QRegularExpression list(QStringLiteral("<xmpDM:markers[\\s\\S]*?</xmpDM:markers>"));
    const auto block = list.match(text);
    if (!block.hasMatch()) return m;
    static const QRegularExpression li(QStringLiteral("<rdf:li[\\s\\S]*?</rdf:li>"));
    static const QRegularExpression name(QStringLiteral("<xmpDM:name>(\\w+)</xmpDM:name>"));
    static const QRegularExpression start(QStringLiteral("<xmpDM:startTime>(\\d+)</xmpDM:startTime>"));
    for (auto it = li.globalMatch(block.captured(0)); it.hasNext();) {
        const QString entry = it.next().captured(0);
        const auto s = start.match(entry);
        if (!s.hasMatch()) continue;
        const auto count = number(s.captured(1));  // digits past what a number holds are no time
        if (!count) continue;
        const double seconds = *count / fps;
        const QString n = name.match(entry).captured(1).toLower();
        if (n == QLatin1String("in") && !m.inSeconds)
            m.inSeconds = seconds;
        else if (n == QLatin1String("out") && !m.outSeconds)
            m.outSeconds = seconds;
    }
    return m;
}

std::optional<QString> VideoMarkerService::rewriteXMP(const QString& existing, const VideoMarkers& markers,
                                                      double fps) {
    const QString block = markerBlock(markers, fps);
    if (existing.trimmed().isEmpty()) return newPacket(block);
    // Our own block: replaced where it stands.
    if (const auto m = blockPattern().match(existing); m.hasMatch()) {
        QString text = existing;
        text.replace(m.capturedStart(), m.capturedLength(), block);
        if (keepsEverything(existing, text, markers, fps)) return text;
    } else if (!existing.contains(QLatin1String("korvanel:")) && !existing.contains(QLatin1String("xmpDM:markers"))) {
        // Another program's sidecar: the block goes in as text, so every byte of it stays.
        if (const auto text = insertBlock(existing, block); text && keepsEverything(existing, *text, markers, fps))
            return *text;
    }
    return rewriteWithExiv2(existing, markers, fps);
}

void VideoMarkerService::setFrameRateProviderForTesting(std::function<double(const QString&)> provider) {
    std::lock_guard<std::mutex> guard(lock_);
    rateProvider_ = std::move(provider);
}

void VideoMarkerService::rememberFrameRate(const QString& videoPath, double fps) {
    std::lock_guard<std::mutex> guard(lock_);
    if (fps > 0) rates_.insert(videoPath, fps);
}

void VideoMarkerService::clearCacheForTesting() {
    std::lock_guard<std::mutex> guard(lock_);
    cache_.clear();
    rates_.clear();
}

double VideoMarkerService::frameRate(const QString& videoPath) {
    std::function<double(const QString&)> provider;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto it = rates_.find(videoPath); it != rates_.end()) return *it;
        provider = rateProvider_;
    }
    double fps = provider ? provider(videoPath) : VideoDecoder::probeFrameRate(videoPath);
    if (!(fps > 0) || !std::isfinite(fps)) fps = 30.0;
    rememberFrameRate(videoPath, fps);
    return fps;
}

VideoMarkers VideoMarkerService::markers(const QString& videoPath) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto it = cache_.find(videoPath); it != cache_.end()) return *it;
    }
    VideoMarkers result;
    const DataFile::Contents file = DataFile::read(sidecarPath(videoPath), DataFile::Kind::sidecar);
    if (file) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(file.bytes);
        if (!decoder.hasError()) {
            result = parseXMP(text, 30.0);
            // Frame counts are only read when the own seconds are missing; then the clip's rate counts.
            if (!(ownValue(text, "inSeconds") && ownValue(text, "outSeconds")) &&
                text.contains(QLatin1String("xmpDM:markers")))
                result = parseXMP(text, frameRate(videoPath));
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    cache_.insert(videoPath, result);
    return result;
}

VideoMarkerService::SaveResult VideoMarkerService::save(const VideoMarkers& markers, const QString& videoPath) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        cache_.insert(videoPath, markers);
    }
    const QString sidecar = sidecarPath(videoPath);
    const DataFile::Contents file = DataFile::read(sidecar, DataFile::Kind::sidecar);
    QString existing;
    if (file) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        existing = decoder(file.bytes);
        if (decoder.hasError())
            return {false, QStringLiteral("사이드카 파일을 읽을 수 없어 마커를 저장하지 않았습니다: %1").arg(sidecar)};
    } else if (file.status != DataFile::Status::missing) {
        return {false, QStringLiteral("사이드카 파일을 읽을 수 없어 마커를 저장하지 않았습니다: %1").arg(sidecar)};
    }

    if (markers.isEmpty()) {
        if (existing.isEmpty() && !file) return {};
        // Only our markers in it: the file goes. Anything else in it stays, without the markers.
        const auto all = properties(existing);
        if (all && foreignProperties(*all).isEmpty()) {
            if (!QFile::remove(sidecar) && QFile::exists(sidecar))
                return {false, QStringLiteral("마커 사이드카를 지우지 못했습니다: %1").arg(sidecar)};
            return {};
        }
        std::optional<QString> text;
        if (const auto m = blockPattern().match(existing); m.hasMatch()) {
            QString t = existing;
            qsizetype end = m.capturedEnd();
            if (t.mid(end, 3) == QLatin1String("\n  ")) end += 3;
            t.remove(m.capturedStart(), end - m.capturedStart());
            // The declarations we added go with the block when nothing else uses them.
            const QString ownDecl = QStringLiteral(" xmlns:korvanel=\"%1\"").arg(QLatin1String(ownNamespace));
            const QString dmDecl = QStringLiteral(" xmlns:xmpDM=\"%1\"").arg(QLatin1String(nsDM));
            if (!t.contains(QLatin1String("korvanel:"))) t.remove(ownDecl);
            if (!t.contains(QLatin1String("xmpDM:"))) t.remove(dmDecl);
            if (keepsEverything(existing, t, {}, 30.0)) text = t;
        }
        if (!text) text = rewriteWithExiv2(existing, {}, 30.0);
        if (!text)
            return {false, QStringLiteral("사이드카 파일을 읽을 수 없어 마커를 지우지 않았습니다: %1").arg(sidecar)};
        const AtomicFile::Result r = AtomicFile::write(sidecar, text->toUtf8());
        if (!r) return {false, QStringLiteral("마커를 지우지 못했습니다: %1").arg(r.errorString())};
        return {};
    }

    const auto text = rewriteXMP(existing, markers, frameRate(videoPath));
    if (!text)
        return {false, QStringLiteral("사이드카 파일이 XMP가 아니어서 마커를 저장하지 않았습니다: %1").arg(sidecar)};
    const AtomicFile::Result r = AtomicFile::write(sidecar, text->toUtf8());
    if (!r) return {false, QStringLiteral("마커를 저장하지 못했습니다: %1").arg(r.errorString())};
    return {};
}
