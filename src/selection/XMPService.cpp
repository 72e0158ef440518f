#include "selection/XMPService.h"

#include "model/ExifService.h"
#include "model/SidecarFiles.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <vector>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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

// With `outcome`, a full disk is the caller's to tell (no general notice).
bool writeAtomically(const QString& path, const QByteArray& bytes, AtomicFile::Result* outcome = nullptr) {
    AtomicFile::Options options;
    options.userData = !outcome;
    const AtomicFile::Result result = AtomicFile::write(path, bytes, options);
    if (outcome) *outcome = result;
    if (!result) return false;
    ExifService::invalidateSidecar(path);
    return true;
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
    // Exiv2 encodes no properties as no bytes at all, a file other programs refuse to read.
    static constexpr char emptyPacket[] =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about=""/></rdf:RDF></x:xmpmeta>)" "\n";
    if (xmp.empty()) return QByteArray(emptyPacket);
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

void eraseKey(Exiv2::XmpData& xmp, const char* key) {
    for (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end(); it = xmp.findKey(Exiv2::XmpKey(key)))
        xmp.erase(it);
}

// The text of a simple, language-alternative (x-default first) or array value; empty when absent.
QString xmpFirstText(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return {};
    const Exiv2::Value& v = it->value();
    if (v.typeId() == Exiv2::langAlt) {
        const auto& alt = static_cast<const Exiv2::LangAltValue&>(v);
        const auto def = alt.value_.find("x-default");
        const std::string text = def != alt.value_.end() ? def->second
                                 : alt.value_.empty()    ? std::string()
                                                         : alt.value_.begin()->second;
        return QString::fromStdString(text).trimmed();
    }
    if (v.count() > 1 || v.typeId() == Exiv2::xmpBag || v.typeId() == Exiv2::xmpSeq || v.typeId() == Exiv2::xmpAlt)
        return v.count() > 0 ? QString::fromStdString(v.toString(0)).trimmed() : QString();
    return QString::fromStdString(v.toString()).trimmed();
}

QStringList xmpTexts(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return {};
    QStringList out;
    for (long i = 0; i < it->value().count(); ++i) {
        const QString item = QString::fromStdString(it->value().toString(i)).trimmed();
        if (!item.isEmpty()) out << item;
    }
    return out;
}

// <tag>text</tag> or tag="text", for simple values of a packet Exiv2 cannot parse.
QString extractXMPSimpleValue(const QString& packet, const QString& tag) {
    const QString t = QRegularExpression::escape(tag);
    const QRegularExpression element(QStringLiteral("<") + t + QStringLiteral("(?:\\s[^>]*)?>([^<]*)</") + t + QStringLiteral(">"));
    if (const auto m = element.match(packet); m.hasMatch()) return unescapeXML(m.captured(1).trimmed());
    const QRegularExpression attribute(QStringLiteral("\\s") + t + QStringLiteral("=\"([^\"]*)\""));
    if (const auto m = attribute.match(packet); m.hasMatch()) return unescapeXML(m.captured(1).trimmed());
    return {};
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

// A file source whose final step keeps the edited bytes instead of writing them into the file.
class CapturingFileIo : public Exiv2::FileIo {
public:
    explicit CapturingFileIo(const std::string& path) : FileIo(path) {}
    QByteArray result;
    void transfer(Exiv2::BasicIo& src) override {
        if (src.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, src.path(), "");
        const long size = static_cast<long>(src.size());
        const Exiv2::byte* data = src.mmap(false);
        result = QByteArray(reinterpret_cast<const char*>(data), size);
        src.munmap();
        src.close();
    }
};

// Where each field lives in XMP, and how it is written there.
struct XmpField {
    const char* key;
    QString IPTCMetadata::*member;  // null for the keywords
    enum class Form { langAlt, seq, text } form;
    bool keywords = false;
};

const QList<XmpField>& xmpFields() {
    using F = XmpField::Form;
    static const QList<XmpField> fields{
        {"Xmp.dc.title", &IPTCMetadata::title, F::langAlt},
        {"Xmp.dc.description", &IPTCMetadata::description, F::langAlt},
        {"Xmp.dc.creator", &IPTCMetadata::creator, F::seq},
        {"Xmp.dc.rights", &IPTCMetadata::copyright, F::langAlt},
        {"Xmp.dc.subject", nullptr, F::seq, true},
        {"Xmp.xmpRights.UsageTerms", &IPTCMetadata::usageTerms, F::langAlt},
        {"Xmp.photoshop.Instructions", &IPTCMetadata::instructions, F::text},
        {"Xmp.photoshop.City", &IPTCMetadata::city, F::text},
        {"Xmp.photoshop.Country", &IPTCMetadata::country, F::text},
    };
    return fields;
}

// Every field takes the new value (an empty one removes it); with `onlyHeld`, only those the
// packet already holds: a field it does not hold lives elsewhere in the file.
void setFields(Exiv2::XmpData& xmp, const IPTCMetadata& m, bool onlyHeld) {
    for (const XmpField& f : xmpFields()) {
        if (onlyHeld && xmp.findKey(Exiv2::XmpKey(f.key)) == xmp.end()) continue;
        if (f.keywords) {
            setArray(xmp, f.key, Exiv2::xmpBag, m.keywords);
            continue;
        }
        const QString& value = m.*(f.member);
        switch (f.form) {
        case XmpField::Form::langAlt: setLangAlt(xmp, f.key, value); break;
        case XmpField::Form::seq: setArray(xmp, f.key, Exiv2::xmpSeq, value.isEmpty() ? QStringList() : QStringList{value}); break;
        case XmpField::Form::text: setText(xmp, f.key, value); break;
        }
    }
}

// Nothing there yet (a new sidecar), or a file the user may replace: one marked read-only (no
// write permission bit, which even the administrator's account honours here) is left alone.
bool mayReplace(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) return errno == ENOENT;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::access(native.constData(), W_OK) == 0;
}

bool isJpeg(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

} // namespace

QString sidecarURL(const QString& photoURL) {
    return SidecarFiles::primary(SidecarFiles::ownerOnDisk(photoURL));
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
    if (!QFileInfo(sidecarURL(photoURL)).isFile()) return std::nullopt;
    const auto marks = ExifService::readSidecarMarks(photoURL);
    const std::optional<int> rating = marks ? marks->starRating() : std::nullopt;
    if (!rating) return std::nullopt;
    return RatingRecord{*rating, marks->label};
}

QString ratingPacket(std::optional<int> rating, const std::optional<QString>& label) {
    QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"),
        QStringLiteral("<rdf:RDF xmlns:rdf=\"%1\">").arg(QLatin1String(nsRDF)),
        QStringLiteral("<rdf:Description xmlns:xmp=\"%1\"").arg(QLatin1String(nsXMP)),
    };
    if (rating) lines << QStringLiteral("    xmp:Rating=\"%1\"").arg(*rating);
    if (label && !label->isEmpty()) lines << QStringLiteral("    xmp:Label=\"") + escapeXML(*label) + QStringLiteral("\"");
    lines.last() += QStringLiteral("/>");
    lines << QStringLiteral("</rdf:RDF>") << QStringLiteral("</x:xmpmeta>");
    return lines.join(QLatin1Char('\n'));
}

MarksWrite writeRating(const SidecarFiles::Owner& owner, int rating, const std::optional<QString>& label, bool spacePicked) {
    RatingFields fields{rating, true, std::nullopt};
    if (label && !label->isEmpty()) fields.label = label;
    else if (spacePicked) fields.label = QStringLiteral("Red");
    return writeRatingFields(owner, fields);
}

MarksWrite writeRatingFields(const SidecarFiles::Owner& owner, const RatingFields& fields) {
    MarksWrite result;
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        AtomicFile::Result outcome;
        const bool ok = writeAtomically(path, bytes, fields.tellsFullDiskItself ? &outcome : nullptr);
        result.noSpace = !ok && outcome.noSpace();
        return ok;
    };
    const std::optional<QString> label = fields.setLabel && fields.label && !fields.label->isEmpty()
                                             ? fields.label
                                             : std::nullopt;
    const QStringList existing = SidecarFiles::existing(owner);
    if (existing.isEmpty()) {
        const QString path = SidecarFiles::newPath(owner);
        result.paths << path;
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            result.status = MarksWrite::Status::unreadable;  // a folder, a pipe: never replaced
            return result;
        }
        if (!fields.rating && !fields.zeroRatingWhereNone && !label) {
            result.status = MarksWrite::Status::written;  // nothing to hold
            return result;
        }
        if (!write(path, ratingPacket(fields.rating.value_or(0), label).toUtf8())) return result;
        result.status = MarksWrite::Status::written;
        result.created = true;
        return result;
    }
    result.paths = existing;
    // Every file of the photo takes the marks, or none does: they never come to disagree.
    for (const QString& path : existing) {
        if (!mayReplace(path)) {
            result.status = MarksWrite::Status::readOnly;
            return result;
        }
    }
    // Where two files disagree, the marks not given here come from the newest file holding
    // them, so that afterwards every file says the same.
    std::optional<ExifService::SidecarMarks> agreed;
    if (existing.size() > 1)
        if (const auto state = ExifService::readSidecars(owner); state && state->split) agreed = state->marks;
    QList<QPair<QString, QByteArray>> out;  // path, new bytes
    for (const QString& path : existing) {
        const auto bytes = readFile(path);
        Exiv2::XmpData xmp;
        // There but unreadable, or a file we cannot parse (it belongs to someone else): leave it
        // and its siblings as they are, never replaced blind.
        if (!bytes || (!bytes->trimmed().isEmpty() && !decodePacket(*bytes, xmp))) {
            result.status = MarksWrite::Status::unreadable;
            result.paths = {path};
            return result;
        }
        const auto marksIn = [](const Exiv2::XmpData& data) {
            return std::make_pair(xmpFirstText(data, "Xmp.xmp.Rating"), xmpFirstText(data, "Xmp.xmp.Label"));
        };
        const auto held = marksIn(xmp);
        try {
            if (fields.rating) {
                xmp["Xmp.xmp.Rating"] = std::to_string(*fields.rating);
            } else if (agreed && agreed->rating) {
                xmp["Xmp.xmp.Rating"] = std::to_string(*agreed->rating);
            }
            // Taking a colour away leaves a label that names none ("To Do") where another program
            // wrote it: to the application that file held no colour.
            const bool ownLabel =
                fields.setLabel && !label && !held.second.trimmed().isEmpty() && !colorLabelFromText(held.second);
            if (fields.setLabel && !ownLabel) setText(xmp, "Xmp.xmp.Label", label.value_or(QString()));
            else if (!fields.setLabel && agreed && agreed->label) setText(xmp, "Xmp.xmp.Label", *agreed->label);
            // Only a file rewritten anyway gains the "0": one whose marks stay is left as it is.
            if (fields.zeroRatingWhereNone && marksIn(xmp) != held && xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating")) == xmp.end())
                xmp["Xmp.xmp.Rating"] = "0";
        } catch (const std::exception&) {
            return result;
        }
        if (bytes->trimmed().isEmpty() && xmp.empty()) continue;
        // A file that says this already stays as its program wrote it.
        if (!bytes->trimmed().isEmpty() && marksIn(xmp) == held) continue;
        const auto encoded = encodePacket(xmp);
        if (!encoded) return result;
        out.append({path, *encoded});
    }
    for (const auto& [path, bytes] : out)
        if (!write(path, bytes)) return result;
    result.status = MarksWrite::Status::written;
    return result;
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
    Exiv2::XmpData embedded;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(photoURL).toStdString());
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        embedded = image->xmpData();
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
        if (m.creator.isEmpty()) m.creator = text(exif, "Exif.Image.Artist");
    } catch (const std::exception&) {
        return std::nullopt;
    }

    const QString sidecar = sidecarURL(photoURL);
    if (QFileInfo(sidecar).isFile()) {
        if (const auto bytes = readFile(sidecar)) {
            if (const auto packet = decodeUtf8(*bytes)) {
                Exiv2::XmpData xmp;
                const bool parsed = decodePacket(*bytes, xmp) && !xmp.empty();
                // Exiv2 reads both the element and the attribute form of simple values; a packet it
                // cannot parse still gives what the plain search finds.
                const auto value = [&](const char* key, const char* tag) {
                    return parsed ? xmpFirstText(xmp, key)
                                  : extractXMPValue(*packet, QLatin1String(tag)).value_or(QString());
                };
                const auto fill = [&](QString& field, const char* key, const char* tag) {
                    if (field.isEmpty()) field = value(key, tag);
                };
                fill(m.title, "Xmp.dc.title", "dc:title");
                fill(m.description, "Xmp.dc.description", "dc:description");
                fill(m.creator, "Xmp.dc.creator", "dc:creator");
                fill(m.copyright, "Xmp.dc.rights", "dc:rights");
                m.usageTerms = value("Xmp.xmpRights.UsageTerms", "xmpRights:UsageTerms");
                // Files other than JPEG keep these only in the sidecar.
                if (parsed) {
                    fill(m.instructions, "Xmp.photoshop.Instructions", "photoshop:Instructions");
                    fill(m.city, "Xmp.photoshop.City", "photoshop:City");
                    fill(m.country, "Xmp.photoshop.Country", "photoshop:Country");
                } else {
                    const auto simple = [&](QString& field, const char* tag) {
                        if (field.isEmpty()) field = extractXMPSimpleValue(*packet, QLatin1String(tag));
                    };
                    simple(m.instructions, "photoshop:Instructions");
                    simple(m.city, "photoshop:City");
                    simple(m.country, "photoshop:Country");
                }
                if (m.keywords.isEmpty())
                    m.keywords = parsed ? xmpTexts(xmp, "Xmp.dc.subject")
                                        : extractXMPArray(*packet, QStringLiteral("dc:subject"));
            }
        }
    }
    // Values that live only in the XMP packet inside the file (written by programs that prefer it).
    for (const XmpField& f : xmpFields()) {
        if (f.keywords) {
            if (m.keywords.isEmpty()) m.keywords = xmpTexts(embedded, f.key);
        } else if (QString& field = m.*(f.member); field.isEmpty()) {
            field = xmpFirstText(embedded, f.key);
        }
    }
    return m;
}

bool mayReplaceFile(const QString& path) {
    return mayReplace(path);
}

bool isReadOnly(const QString& photoURL) {
    return !mayReplace(sidecarURL(photoURL)) || (isJpeg(photoURL) && !mayReplace(photoURL));
}

bool writeIPTCToXMPSidecar(const QString& photoURL, const IPTCMetadata& metadata) {
    const QString path = sidecarURL(photoURL);
    if (!mayReplace(path)) return false;
    const bool present = QFileInfo(path).exists();  // whatever stands there (a folder too)
    const auto existing = present ? readFile(path) : std::nullopt;
    if (present && !existing) return false;  // there but unreadable: never replace it blind
    if (!existing || existing->trimmed().isEmpty())
        return writeAtomically(path, descriptivePacket(metadata, readRating(photoURL)).toUtf8());

    Exiv2::XmpData xmp;
    if (!decodePacket(*existing, xmp)) return false;
    try {
        setFields(xmp, metadata, false);
    } catch (const std::exception&) {
        return false;
    }
    const auto out = encodePacket(xmp);
    return out && writeAtomically(path, *out);
}

bool writeIPTCMetadata(const QString& photoURL, const IPTCMetadata& metadata) {
    if (!isJpeg(photoURL)) return writeIPTCToXMPSidecar(photoURL, metadata);
    // Both files of the photo are written, or neither: values never split between them.
    if (isReadOnly(photoURL)) return false;

    ExifService::initializeExiv2();
    const QFileInfo info(photoURL);
    if (!info.isFile()) return false;
    const QDateTime previousModified = info.lastModified();
    const qint64 previousSize = info.size();
    // Exiv2 reads the original and builds the edited file in memory; the original is never written
    // to. The result then takes the original's place atomically, so each byte of the photo is read
    // once and written once.
    CapturingFileIo* io = nullptr;
    try {
        io = new CapturingFileIo(QFile::encodeName(photoURL).toStdString());
        auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(io));
        if (!image.get()) return false;
        image->readMetadata();
        Exiv2::IptcData& iptc = image->iptcData();
        // Every field is written as it stands: an empty one removes the stored value.
        const auto setOne = [&](const char* key, const QString& value) {
            setIptc(iptc, key, value.isEmpty() ? QStringList() : QStringList{value});
        };
        setOne("Iptc.Application2.ObjectName", metadata.title);
        setOne("Iptc.Application2.Caption", metadata.description);
        setOne("Iptc.Application2.Byline", metadata.creator);
        setOne("Iptc.Application2.Copyright", metadata.copyright);
        setOne("Iptc.Application2.SpecialInstructions", metadata.instructions);
        setOne("Iptc.Application2.City", metadata.city);
        setOne("Iptc.Application2.CountryName", metadata.country);
        setIptc(iptc, "Iptc.Application2.Keywords", metadata.keywords);
        if (!iptc.empty()) iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");  // UTF-8
        Exiv2::ExifData& exif = image->exifData();
        const auto setExif = [&](const char* key, const QString& value) {
            const Exiv2::ExifKey k(key);
            if (const auto it = exif.findKey(k); it != exif.end()) exif.erase(it);
            if (!value.isEmpty()) exif[key] = value.toStdString();
        };
        setExif("Exif.Image.ImageDescription", metadata.description);
        setExif("Exif.Image.Copyright", metadata.copyright);
        if (exif.findKey(Exiv2::ExifKey("Exif.Image.Artist")) != exif.end()) setExif("Exif.Image.Artist", metadata.creator);
        // The file's own XMP packet is read first by many programs: the values it holds change too.
        setFields(image->xmpData(), metadata, true);
        image->writeMetadata();
        if (io->result.isEmpty()) return false;
        // The replacement keeps the original's permissions.
        if (!AtomicFile::write(photoURL, io->result)) return false;
    } catch (const std::exception&) {
        return false;
    }
    ExifService::invalidate(photoURL);
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(photoMetadataWrittenNotification), photoURL,
        QVariantMap{{QStringLiteral("previousModified"), previousModified}, {QStringLiteral("previousSize"), previousSize}});
    writeIPTCToXMPSidecar(photoURL, metadata);
    return true;
}

IPTCMetadata withFields(IPTCMetadata current, const IPTCMetadata& metadata, const QSet<QString>& fieldsToApply) {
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
    return current;
}

BatchWriteResult batchWriteIPTCDetailed(const QList<PhotoItem>& photos, const IPTCMetadata& metadata,
                                        const QSet<QString>& fieldsToApply,
                                        const std::function<void(int done, int total)>& progress) {
    QList<const PhotoItem*> listed;
    for (const PhotoItem& photo : photos)
        if (!photo.isFolder && !photo.isParentFolder) listed << &photo;
    const int total = int(listed.size());
    // Files are written side by side; photos that share one sidecar (IMG_1.JPG and IMG_1.TIF
    // listed apart) go through it one after the other, in list order.
    QHash<QString, int> groupOf;
    QList<QList<int>> groups;
    for (int i = 0; i < total; ++i) {
        const QString sidecar = sidecarURL(listed[i]->jpgURL);
        const auto it = groupOf.constFind(sidecar);
        if (it == groupOf.constEnd()) {
            groupOf.insert(sidecar, int(groups.size()));
            groups.append(QList<int>{i});
        } else {
            groups[*it].append(i);
        }
    }
    std::vector<char> ok(static_cast<size_t>(total), 0);
    std::vector<char> locked(static_cast<size_t>(total), 0);
    std::atomic<int> done{0};
    const auto writeOne = [&](int i) {
        const PhotoItem* photo = listed[i];
        const std::optional<IPTCMetadata> read = readIPTCMetadata(photo->jpgURL);
        IPTCMetadata current = read.value_or(IPTCMetadata{});
        current.event.clear();
        const IPTCMetadata wanted = withFields(current, metadata, fieldsToApply);
        // A file that already holds every value is left untouched (no new date, no new sidecar).
        const bool unchanged = read && wanted == current;
        locked[size_t(i)] = !unchanged && isReadOnly(photo->jpgURL);
        ok[size_t(i)] = unchanged || (!locked[size_t(i)] && writeIPTCMetadata(photo->jpgURL, wanted));
        if (progress) progress(++done, total);
    };
    if (groups.size() <= 1) {
        for (const QList<int>& g : groups)
            for (int i : g) writeOne(i);
    } else {
        ConcurrentQueue pool(QStringLiteral("com.korvanel.metadata.batchWrite"),
                             std::min(4, std::max(1, QThread::idealThreadCount())), Qos::userInitiated);
        for (const QList<int>& g : groups)
            pool.async([&writeOne, g] {
                for (int i : g) writeOne(i);
            });
        pool.waitForIdle();
    }
    BatchWriteResult result;
    for (int i = 0; i < total; ++i) {
        if (ok[size_t(i)]) result.written << listed[i]->id;
        else result.failed << listed[i]->jpgURL;
        if (locked[size_t(i)]) result.readOnly << listed[i]->jpgURL;
    }
    return result;
}

} // namespace XMPService
