#include "matching/ListFileReader.h"

#include "platform/DataFile.h"

#include <QLocale>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace ListFileReader {

namespace {

std::optional<QString> strictDecode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    // A byte left over after the last UTF-16 character (a file cut short) becomes a replacement
    // character without an error.
    const bool utf16 = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    if (utf16 && bytes.size() % 2 != 0) return std::nullopt;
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

QString refusalOf(const QString& text) {
    if (text.size() > maxBytes) return QStringLiteral("목록이 너무 큽니다 (16 MB까지 읽습니다)");
    qsizetype lineStart = 0;
    qsizetype controls = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == u'\r') {
            lineStart = i + 1;
            continue;
        }
        if (i - lineStart >= maxLineChars)
            return QStringLiteral("한 줄이 너무 깁니다 (한 줄에 %1자까지) — 파일명 목록이 아닌 것 같습니다")
                .arg(QLocale(QLocale::Korean).toString(maxLineChars));
        if (c == 0) return QStringLiteral("텍스트 파일이 아닙니다 (바이너리 내용)");
        if ((c < 0x20 && c != u'\t' && c != u'\f' && c != u'\v') || (c >= 0x7F && c < 0xA0)) ++controls;
    }
    // A few stray control characters happen in pasted text; many mean a binary file.
    if (controls > 16 && controls * 100 > text.size()) return QStringLiteral("텍스트 파일이 아닙니다 (바이너리 내용)");
    return {};
}

Loaded load(const QString& path) {
    // The project's one reader: a pipe or a device picked in the dialog is refused, not waited on.
    const DataFile::Contents file = DataFile::read(path, maxBytes);
    if (file.status == DataFile::Status::tooLarge)
        return {std::nullopt, QStringLiteral("목록이 너무 큽니다 (16 MB까지 읽습니다)")};
    if (!file.ok()) return {std::nullopt, QStringLiteral("파일을 읽을 수 없습니다")};
    const QByteArray& bytes = file.bytes;
    // Zero bytes belong to no text but UTF-16, which starts with its mark.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") && bytes.contains('\0'))
        return {std::nullopt, QStringLiteral("텍스트 파일이 아닙니다 (바이너리 내용)")};
    std::optional<QString> text = decode(bytes);
    if (!text) return {std::nullopt, QStringLiteral("글자를 읽을 수 없습니다 (UTF-8도 CP949도 아닙니다)")};
    if (QString refusal = refusalOf(*text); !refusal.isEmpty()) return {std::nullopt, refusal};
    return {std::move(text), {}};
}

}  // namespace ListFileReader
