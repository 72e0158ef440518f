#include "selection/XMPService.h"

#include "model/ExifService.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>

namespace XMPService {

namespace {

const char* const nsRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const nsXMP = "http://ns.adobe.com/xap/1.0/";
const char* const nsDC = "http://purl.org/dc/elements/1.1/";
const char* const nsRights = "http://ns.adobe.com/xap/1.0/rights/";
const char* const nsPhotoshop = "http://ns.adobe.com/photoshop/1.0/";

std::optional<QByteArray> readFile(const QString& path) {
    DataFile::Contents file = DataFile::read(path, DataFile::Kind::sidecar);
    if (!file) return std::nullopt;
    return std::move(file.bytes);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    if (!AtomicFile::write(path, bytes)) return false;
    ExifService::invalidateSidecar(path);
    return true;
}

// A whole-number rating text ("3", " 4 ", "2.0"); nothing for anything else.
std::optional<int> parseRating(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1000) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<RatingRecord> ratingRecord(std::optional<int> rating, const QString& label) {
    if (!rating || *rating < 1 || *rating > 5) return std::nullopt;
    RatingRecord record{*rating, std::nullopt};
    if (!label.isEmpty()) record.label = label;
    return record;
}

// Exiv2 parse of a packet; false when the text is no XMP it understands.
bool decodePacket(const QByteArray& bytes, Exiv2::XmpData& xmp) {
    ExifService::initializeExiv2();
    try {
        return Exiv2::XmpParser::decode(xmp, std::string(bytes.constData(), static_cast<size_t>(bytes.size()))) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QByteArray> encodePacket(const Exiv2::XmpData& xmp) {
    try {
        std::string out;
        if (Exiv2::XmpParser::encode(out, xmp,
                                     Exiv2::XmpParser::omitPacketWrapper | Exiv2::XmpParser::useCompactFormat) != 0)
            return std::nullopt;
        return QByteArray::fromStdString(out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString xmpString(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return {};
    return QString::fromStdString(it->toString());
}

void eraseKey(Exiv2::XmpData& xmp, const char* key) {
    for (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end(); it = xmp.findKey(Exiv2::XmpKey(key)))
        xmp.erase(it);
}

void setText(Exiv2::XmpData& xmp, const char* key, const QString& value) {
    eraseKey(xmp, key);
    if (value.isEmpty()) return;
    xmp[key] = value.toStdString();
}

void setLangAlt(Exiv2::XmpData& xmp, const char* key, const QString& value) {
    eraseKey(xmp, key);
    if (value.isEmpty()) return;
    Exiv2::LangAltValue v;
    v.read("lang=x-default " + value.toStdString());
    xmp.add(Exiv2::XmpKey(key), &v);
}

void setArray(Exiv2::XmpData& xmp, const char* key, Exiv2::TypeId type, const QStringList& values) {
    eraseKey(xmp, key);
    if (values.isEmpty()) return;
    Exiv2::XmpArrayValue v(type);
    for (const QString& value : values) v.read(value.toStdString());
    xmp.add(Exiv2::XmpKey(key), &v);
}

std::optional<RatingRecord> readRatingByPattern(const QString& text) {
    static const QRegularExpression ratingPattern(QStringLiteral("xmp:Rating=[\"'](-?\\d+)[\"']"));
    static const QRegularExpression labelPattern(QStringLiteral("xmp:Label=\"([^\"]*)\""));
    const auto m = ratingPattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto l = labelPattern.match(text);
    return ratingRecord(parseRating(m.captured(1)), l.hasMatch() ? unescapeXML(l.captured(1)) : QString());
}

QString text(const Exiv2::IptcData& iptc, const char* key) {
    const auto it = iptc.findKey(Exiv2::IptcKey(key));
    if (it == iptc.end()) return {};
    return QString::fromStdString(it->toString());
}

QString text(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) return {};
    return QString::fromStdString(it->toString()).trimmed();
}

void setIptc(Exiv2::IptcData& iptc, const char* key, const QStringList& values) {
    const Exiv2::IptcKey k(key);
    for (auto it = iptc.findKey(k); it != iptc.end(); it = iptc.findKey(k)) iptc.erase(it);
    for (const QString& value : values) {
        Exiv2::Iptcdatum datum(k);
        datum.setValue(value.toStdString());
        iptc.add(datum);
    }
}

bool isJpeg(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

} // namespace

QString sidecarURL(const QString& photoURL) {
    return ExifService::sidecarPath(photoURL);
}

QString escapeXML(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // Characters XML cannot hold even escaped would leave a file no reader accepts.
        case '\t': case '\n': case '\r': out += c; break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF) out += c;
        }
    }
    return out;
}

QString unescapeXML(const QString& value) {
    if (!value.contains(QLatin1Char('&'))) return value;
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        out += value.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        if (name == QLatin1String("amp")) out += QLatin1Char('&');
        else if (name == QLatin1String("lt")) out += QLatin1Char('<');
        else if (name == QLatin1String("gt")) out += QLatin1Char('>');
        else if (name == QLatin1String("quot")) out += QLatin1Char('"');
        else if (name == QLatin1String("apos")) out += QLatin1Char('\'');
        else {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            else out += m.captured(0);
        }
        last = m.capturedEnd();
    }
    out += value.mid(last);
    return out;
}

std::optional<QString> labelText(ColorLabel label) {
    switch (label) {
    case ColorLabel::red: return QStringLiteral("Red");
    case ColorLabel::yellow: return QStringLiteral("Yellow");
    case ColorLabel::green: return QStringLiteral("Green");
    case ColorLabel::blue: return QStringLiteral("Blue");
    case ColorLabel::purple: return QStringLiteral("Purple");
    case ColorLabel::none: break;
    }
    return std::nullopt;
}

std::optional<ColorLabel> colorLabelFromText(const QString& text) {
    if (const auto raw = fromRaw<ColorLabel>(text)) return raw;
    const QString t = text.trimmed().toLower();
    for (ColorLabel label : allCases<ColorLabel>()) {
        if (const auto name = labelText(label); name && name->toLower() == t) return label;
    }
    return std::nullopt;
}

std::optional<RatingRecord> readRating(const QString& photoURL) {
    const QString path = sidecarURL(photoURL);
    if (!QFileInfo(path).isFile()) return std::nullopt;
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    const auto text = decodeUtf8(*bytes);
    if (!text) return std::nullopt;
    Exiv2::XmpData xmp;
    if (decodePacket(*bytes, xmp) && !xmp.empty())
        return ratingRecord(parseRating(xmpString(xmp, "Xmp.xmp.Rating")), xmpString(xmp, "Xmp.xmp.Label"));
    // Not parseable as XMP: fall back to a plain search for the attribute form.
    return readRatingByPattern(*text);
}

QString ratingPacket(int rating, const std::optional<QString>& label) {
    QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"),
        QStringLiteral("<rdf:RDF xmlns:rdf=\"%1\">").arg(QLatin1String(nsRDF)),
        QStringLiteral("<rdf:Description xmlns:xmp=\"%1\"").arg(QLatin1String(nsXMP)),
    };
    const QString ratingLine = QStringLiteral("    xmp:Rating=\"%1\"").arg(rating);
    if (label && !label->isEmpty()) {
        lines << ratingLine << QStringLiteral("    xmp:Label=\"") + escapeXML(*label) + QStringLiteral("\"/>");
    } else {
        lines << ratingLine + QStringLiteral("/>");
    }
    lines << QStringLiteral("</rdf:RDF>") << QStringLiteral("</x:xmpmeta>");
    return lines.join(QLatin1Char('\n'));
}

bool writeRating(const QString& photoURL, int rating, const std::optional<QString>& label, bool spacePicked) {
    std::optional<QString> written;
    if (label && !label->isEmpty()) written = label;
    else if (spacePicked) written = QStringLiteral("Red");

    const QString path = sidecarURL(photoURL);
    const bool present = QFileInfo(path).isFile();
    const auto existing = present ? readFile(path) : std::nullopt;
    if (present && !existing) return false;  // there but unreadable: never replace it blind
    if (!existing || existing->trimmed().isEmpty()) return writeAtomically(path, ratingPacket(rating, written).toUtf8());
    Exiv2::XmpData xmp;
    // A file we cannot parse belongs to someone else: leave it as it is.
    if (!decodePacket(*existing, xmp)) return false;
    xmp["Xmp.xmp.Rating"] = std::to_string(rating);
    setText(xmp, "Xmp.xmp.Label", written.value_or(QString()));
    const auto out = encodePacket(xmp);
    return out && writeAtomically(path, *out);
}

QString descriptivePacket(const IPTCMetadata& m, const std::optional<RatingRecord>& rating) {
    const auto alt = [](const QString& value) {
        return QStringLiteral("<rdf:Alt><rdf:li xml:lang=\"x-default\">") + escapeXML(value) +
               QStringLiteral("</rdf:li></rdf:Alt>");
    };
    QStringList attrs{
        QStringLiteral("    xmlns:xmp=\"%1\"").arg(QLatin1String(nsXMP)),
        QStringLiteral("    xmlns:dc=\"%1\"").arg(QLatin1String(nsDC)),
        QStringLiteral("    xmlns:xmpRights=\"%1\"").arg(QLatin1String(nsRights)),
        QStringLiteral("    xmlns:photoshop=\"%1\"").arg(QLatin1String(nsPhotoshop)),
    };
    if (rating) {
        attrs << QStringLiteral("    xmp:Rating=\"%1\"").arg(rating->rating);
        if (rating->label) attrs << QStringLiteral("    xmp:Label=\"") + escapeXML(*rating->label) + QStringLiteral("\"");
    }
    attrs.last() += QLatin1Char('>');

    QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"),
        QStringLiteral("<rdf:RDF xmlns:rdf=\"%1\">").arg(QLatin1String(nsRDF)),
        QStringLiteral("<rdf:Description"),
    };
    lines << attrs;
    lines << QStringLiteral("  <dc:title>") + alt(m.title) + QStringLiteral("</dc:title>");
    lines << QStringLiteral("  <dc:description>") + alt(m.description) + QStringLiteral("</dc:description>");
    lines << QStringLiteral("  <dc:creator><rdf:Seq><rdf:li>") + escapeXML(m.creator) +
                 QStringLiteral("</rdf:li></rdf:Seq></dc:creator>");
    lines << QStringLiteral("  <dc:rights>") + alt(m.copyright) + QStringLiteral("</dc:rights>");
    if (!m.keywords.isEmpty()) {
        lines << QStringLiteral("  <dc:subject>") << QStringLiteral("    <rdf:Bag>");
        for (const QString& keyword : m.keywords)
            lines << QStringLiteral("          <rdf:li>") + escapeXML(keyword) + QStringLiteral("</rdf:li>");
        lines << QStringLiteral("    </rdf:Bag>") << QStringLiteral("  </dc:subject>");
    }
    lines << QStringLiteral("  <xmpRights:UsageTerms>") + alt(m.usageTerms) + QStringLiteral("</xmpRights:UsageTerms>");
    lines << QStringLiteral("  <photoshop:Instructions>") + escapeXML(m.instructions) +
                 QStringLiteral("</photoshop:Instructions>");
    lines << QStringLiteral("  <photoshop:City>") + escapeXML(m.city) + QStringLiteral("</photoshop:City>");
    lines << QStringLiteral("  <photoshop:Country>") + escapeXML(m.country) + QStringLiteral("</photoshop:Country>");
    lines << QStringLiteral("</rdf:Description>") << QStringLiteral("</rdf:RDF>") << QStringLiteral("</x:xmpmeta>");
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> extractXMPValue(const QString& packet, const QString& tag) {
    const QRegularExpression element(QStringLiteral("<") + QRegularExpression::escape(tag) +
                                     QStringLiteral("(?:\\s[^>]*)?>([\\s\\S]*?)</") + QRegularExpression::escape(tag) +
                                     QStringLiteral(">"));
    if (!element.isValid()) return std::nullopt;
    const auto m = element.match(packet);
    if (!m.hasMatch()) return std::nullopt;
    static const QRegularExpression item(QStringLiteral("<rdf:li[^>]*>([^<]+)</rdf:li>"));
    const auto i = item.match(m.captured(1));
    if (!i.hasMatch()) return std::nullopt;
    const QString value = unescapeXML(i.captured(1).trimmed());
    if (value.isEmpty()) return std::nullopt;
    return value;
}

QStringList extractXMPArray(const QString& packet, const QString& tag) {
    const QRegularExpression element(QStringLiteral("<") + QRegularExpression::escape(tag) +
                                     QStringLiteral("(?:\\s[^>]*)?>([\\s\\S]*?)</") + QRegularExpression::escape(tag) +
                                     QStringLiteral(">"));
    const auto m = element.match(packet);
    if (!m.hasMatch()) return {};
    static const QRegularExpression list(QStringLiteral("<rdf:(?:Bag|Seq)>([\\s\\S]*?)</rdf:(?:Bag|Seq)>"));
    const auto l = list.match(m.captured(1));
    if (!l.hasMatch()) return {};
    static const QRegularExpression item(QStringLiteral("<rdf:li>([^<]+)</rdf:li>"));
    QStringList out;
    auto it = item.globalMatch(l.captured(1));
    while (it.hasNext()) out << unescapeXML(it.next().captured(1).trimmed());
    return out;
}

std::optional<IPTCMetadata> readIPTCMetadata(const QString& photoURL) {
    ExifService::initializeExiv2();
    IPTCMetadata m;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(photoURL).toStdString());
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        const Exiv2::IptcData& iptc = image->iptcData();
        const Exiv2::ExifData& exif = image->exifData();
        m.title = text(iptc, "Iptc.Application2.ObjectName");
        m.description = text(iptc, "Iptc.Application2.Caption");
        m.creator = text(iptc, "Iptc.Application2.Byline");
        m.copyright = text(iptc, "Iptc.Application2.Copyright");
        m.instructions = text(iptc, "Iptc.Application2.SpecialInstructions");
        m.city = text(iptc, "Iptc.Application2.City");
        m.country = text(iptc, "Iptc.Application2.CountryName");
        for (const auto& datum : iptc) {
            if (datum.key() == "Iptc.Application2.Keywords") m.keywords << QString::fromStdString(datum.toString());
        }
        if (m.description.isEmpty()) m.description = text(exif, "Exif.Image.ImageDescription");
        if (m.copyright.isEmpty()) m.copyright = text(exif, "Exif.Image.Copyright");
    } catch (const std::exception&) {
        return std::nullopt;
    }

    const QString sidecar = sidecarURL(photoURL);
    if (QFileInfo(sidecar).isFile()) {
        if (const auto bytes = readFile(sidecar)) {
            if (const auto packet = decodeUtf8(*bytes)) {
                const auto fill = [&](QString& field, const char* tag) {
                    if (field.isEmpty()) field = extractXMPValue(*packet, QLatin1String(tag)).value_or(QString());
                };
                fill(m.title, "dc:title");
                fill(m.description, "dc:description");
                fill(m.creator, "dc:creator");
                fill(m.copyright, "dc:rights");
                m.usageTerms = extractXMPValue(*packet, QStringLiteral("xmpRights:UsageTerms")).value_or(QString());
                if (m.keywords.isEmpty()) m.keywords = extractXMPArray(*packet, QStringLiteral("dc:subject"));
            }
        }
    }
    return m;
}

bool writeIPTCToXMPSidecar(const QString& photoURL, const IPTCMetadata& metadata) {
    const QString path = sidecarURL(photoURL);
    const bool present = QFileInfo(path).isFile();
    const auto existing = present ? readFile(path) : std::nullopt;
    if (present && !existing) return false;  // there but unreadable: never replace it blind
    if (!existing || existing->trimmed().isEmpty())
        return writeAtomically(path, descriptivePacket(metadata, readRating(photoURL)).toUtf8());

    Exiv2::XmpData xmp;
    if (!decodePacket(*existing, xmp)) return false;
    try {
        setLangAlt(xmp, "Xmp.dc.title", metadata.title);
        setLangAlt(xmp, "Xmp.dc.description", metadata.description);
        setArray(xmp, "Xmp.dc.creator", Exiv2::xmpSeq,
                 metadata.creator.isEmpty() ? QStringList() : QStringList{metadata.creator});
        setLangAlt(xmp, "Xmp.dc.rights", metadata.copyright);
        setArray(xmp, "Xmp.dc.subject", Exiv2::xmpBag, metadata.keywords);
        setLangAlt(xmp, "Xmp.xmpRights.UsageTerms", metadata.usageTerms);
        setText(xmp, "Xmp.photoshop.Instructions", metadata.instructions);
        setText(xmp, "Xmp.photoshop.City", metadata.city);
        setText(xmp, "Xmp.photoshop.Country", metadata.country);
    } catch (const std::exception&) {
        return false;
    }
    const auto out = encodePacket(xmp);
    return out && writeAtomically(path, *out);
}

bool writeIPTCMetadata(const QString& photoURL, const IPTCMetadata& metadata) {
    if (!isJpeg(photoURL)) return writeIPTCToXMPSidecar(photoURL, metadata);

    ExifService::initializeExiv2();
    const QFileInfo info(photoURL);
    if (!info.isFile()) return false;
    // Edit a copy beside the original, then put it in the original's place in one rename.
    AtomicFile::Transaction copy(photoURL);
    if (!copy.open()) return false;
    {
        QFile source(photoURL);
        if (!source.open(QIODevice::ReadOnly)) return false;
        QByteArray chunk;
        while (!(chunk = source.read(1 << 20)).isEmpty())
            if (!copy.write(chunk)) return false;
        if (source.error() != QFileDevice::NoError) return false;
    }
    if (!copy.closeForEditing()) return false;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(copy.tempPath()).toStdString());
        if (!image.get()) return false;
        image->readMetadata();
        Exiv2::IptcData& iptc = image->iptcData();
        const auto setOne = [&](const char* key, const QString& value) {
            if (!value.isEmpty()) setIptc(iptc, key, {value});
        };
        setOne("Iptc.Application2.ObjectName", metadata.title);
        setOne("Iptc.Application2.Caption", metadata.description);
        setOne("Iptc.Application2.Byline", metadata.creator);
        setOne("Iptc.Application2.Copyright", metadata.copyright);
        setOne("Iptc.Application2.SpecialInstructions", metadata.instructions);
        setOne("Iptc.Application2.City", metadata.city);
        setOne("Iptc.Application2.CountryName", metadata.country);
        if (!metadata.keywords.isEmpty()) setIptc(iptc, "Iptc.Application2.Keywords", metadata.keywords);
        if (!iptc.empty()) iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");  // UTF-8
        Exiv2::ExifData& exif = image->exifData();
        if (!metadata.description.isEmpty()) exif["Exif.Image.ImageDescription"] = metadata.description.toStdString();
        if (!metadata.copyright.isEmpty()) exif["Exif.Image.Copyright"] = metadata.copyright.toStdString();
        image->writeMetadata();
    } catch (const std::exception&) {
        return false;
    }
    // The replacement keeps the original's permissions.
    if (!copy.commit()) return false;
    ExifService::invalidate(photoURL);
    writeIPTCToXMPSidecar(photoURL, metadata);
    return true;
}

int batchWriteIPTC(const QList<PhotoItem>& photos, const IPTCMetadata& metadata, const QSet<QString>& fieldsToApply) {
    int count = 0;
    for (const PhotoItem& photo : photos) {
        if (photo.isFolder || photo.isParentFolder) continue;
        IPTCMetadata current = readIPTCMetadata(photo.jpgURL).value_or(IPTCMetadata{});
        const auto apply = [&](const char* key, auto member) {
            if (fieldsToApply.contains(QLatin1String(key))) current.*member = metadata.*member;
        };
        apply("title", &IPTCMetadata::title);
        apply("description", &IPTCMetadata::description);
        apply("creator", &IPTCMetadata::creator);
        apply("copyright", &IPTCMetadata::copyright);
        apply("keywords", &IPTCMetadata::keywords);
        apply("usageTerms", &IPTCMetadata::usageTerms);
        apply("instructions", &IPTCMetadata::instructions);
        apply("city", &IPTCMetadata::city);
        apply("country", &IPTCMetadata::country);
        current.event.clear();
        if (writeIPTCMetadata(photo.jpgURL, current)) ++count;
    }
    return count;
}

} // namespace XMPService
