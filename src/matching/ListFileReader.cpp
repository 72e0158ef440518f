#include "matching/ListFileReader.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace ListFileReader {

namespace {

std::optional<QString> strictDecode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> fromCP949(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP949");
    if (cd == iconv_t(-1)) return std::nullopt;
    QByteArray out;
    out.resize(bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            if (errno == E2BIG) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.truncate(dst - out.data());
    return QString::fromUtf8(out);
}

}  // namespace

std::optional<QString> decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return strictDecode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE")) return strictDecode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF")) return strictDecode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    if (auto utf8 = strictDecode(QStringConverter::Utf8, bytes)) return utf8;
    return fromCP949(bytes);
}

std::optional<QString> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return std::nullopt;
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) return std::nullopt;
    return decode(bytes);
}

}  // namespace ListFileReader
