#include "model/FileMatchingService.h"

#include <QHash>

namespace FileMatchingService {

// The sets and the table are never destroyed: background scans may still classify files while
// the process exits.

const QSet<QString>& jpgExtensions() {
    static const auto* set = new QSet<QString>{QStringLiteral("jpg"), QStringLiteral("jpeg")};
    return *set;
}

const QSet<QString>& rawExtensions() {
    static const auto* set = new QSet<QString>{
        QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("arw"),
        QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("nef"), QStringLiteral("nrw"),
        QStringLiteral("raf"), QStringLiteral("dng"), QStringLiteral("orf"), QStringLiteral("ori"),
        QStringLiteral("rw2"), QStringLiteral("rwl"), QStringLiteral("pef"), QStringLiteral("srw"),
        QStringLiteral("3fr"), QStringLiteral("fff"), QStringLiteral("iiq"), QStringLiteral("mos"),
        QStringLiteral("erf"), QStringLiteral("kdc"), QStringLiteral("dcr"), QStringLiteral("rwz"),
        QStringLiteral("x3f"), QStringLiteral("gpr"),
    };
    return *set;
}

const QSet<QString>& imageExtensions() {
    static const auto* set = new QSet<QString>{
        QStringLiteral("png"),  QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("psd"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("avif"), QStringLiteral("jxl"),  QStringLiteral("jp2"),
        QStringLiteral("j2k"),  QStringLiteral("jpx"),  QStringLiteral("tga"),  QStringLiteral("exr"),
        QStringLiteral("ico"),  QStringLiteral("icns"), QStringLiteral("sgi"),  QStringLiteral("pbm"),
        QStringLiteral("pgm"),  QStringLiteral("ppm"),  QStringLiteral("dds"),  QStringLiteral("ktx"),
        QStringLiteral("ktx2"), QStringLiteral("astc"), QStringLiteral("hdr"),
    };
    return *set;
}

const QSet<QString>& videoExtensions() {
    static const auto* set = new QSet<QString>{QStringLiteral("mov"), QStringLiteral("mp4"),
                                               QStringLiteral("avi"), QStringLiteral("m4v")};
    return *set;
}

namespace {

// Every known extension is at most four ASCII characters, so a lower-cased extension packs into
// one 32-bit key: the classification of a whole folder costs no string allocation.
constexpr qsizetype kMaxPacked = 4;

std::optional<quint32> packLowerAscii(QStringView ext) {
    if (ext.isEmpty() || ext.size() > kMaxPacked) return std::nullopt;
    quint32 key = 0;
    for (QChar c : ext) {
        char16_t u = c.unicode();
        if (u == 0 || u >= 0x80) return std::nullopt;
        if (u >= 'A' && u <= 'Z') u = u - 'A' + 'a';
        key = (key << 8) | u;
    }
    return key;
}

const QHash<quint32, FileKind>& kindTable() {
    static const auto* table = [] {
        auto* t = new QHash<quint32, FileKind>;
        const auto add = [&t](const QSet<QString>& set, FileKind kind) {
            for (const QString& ext : set) t->insert(*packLowerAscii(ext), kind);
        };
        add(jpgExtensions(), FileKind::jpg);
        add(rawExtensions(), FileKind::raw);
        add(imageExtensions(), FileKind::image);
        add(videoExtensions(), FileKind::video);
        return t;
    }();
    return *table;
}

QStringView extensionView(QStringView path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return name.mid(dot + 1);
}

}  // namespace

QString pathExtension(const QString& path) {
    return extensionView(path).toString();
}

FileKind kindOfExtension(QStringView extension) {
    std::optional<quint32> key = packLowerAscii(extension);
    if (!key) {
        // Full Unicode lower-casing can still map a non-ASCII letter onto a known extension.
        bool ascii = true;
        for (QChar c : extension) ascii = ascii && c.unicode() < 0x80;
        if (ascii) return FileKind::other;
        key = packLowerAscii(extension.toString().toLower());
        if (!key) return FileKind::other;
    }
    return kindTable().value(*key, FileKind::other);
}

FileKind kindOfFile(const QString& path) {
    return kindOfExtension(extensionView(path));
}

qsizetype jpegKeeper(const QStringList& names, const QString& partner) {
    if (names.isEmpty()) return -1;
    const auto split = [](const QString& name) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return std::pair{dot > 0 ? name.left(dot) : name, dot > 0 ? name.mid(dot + 1) : QString()};
    };
    const auto upper = [](const QString& text) { return text == text.toUpper(); };
    qsizetype best = names.size() - 1;
    if (partner.isEmpty()) return best;
    const auto [rawBase, rawExt] = split(partner);
    int bestScore = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto [base, ext] = split(names[i]);
        const int score = (base == rawBase ? 2 : 0) + (upper(ext) == upper(rawExt) ? 1 : 0);
        if (score >= bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

}  // namespace FileMatchingService
