// A client's list of file names, as the matching screen opens it: a text it takes is the file's
// bytes decoded without loss by the rule it states (byte-order mark, else UTF-8, else CP949), and a
// list it refuses comes with a reason.
#include "FuzzSupport.h"
#include "matching/ListFileReader.h"

#include <QFile>

#include <iconv.h>

namespace {

// The text in CP949 again; nothing when it has a character CP949 lacks.
std::optional<QByteArray> cp949(const QString& text) {
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (cd == iconv_t(-1)) return std::nullopt;
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 16, Qt::Uninitialized);
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.truncate(dst - out.data());
    return out;
}

// The bytes the text came from, by the rule the reader states. (A second byte-order mark right
// after the first is dropped with it: a zero-width space that starts no name.)
bool decodesFrom(const QString& text, const QByteArray& bytes) {
    const auto afterMark = [&](const QByteArray& mark, const QByteArray& encoded) {
        const QByteArray rest = bytes.mid(mark.size());
        return rest == encoded || (rest.startsWith(mark) && rest.mid(mark.size()) == encoded);
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) return afterMark("\xEF\xBB\xBF", text.toUtf8());
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        if (bytes.startsWith("\xFE\xFF"))
            for (qsizetype i = 0; i + 1 < utf16.size(); i += 2) std::swap(utf16[i], utf16[i + 1]);
        return afterMark(bytes.left(2), utf16);
    }
    if (text.toUtf8() == bytes) return true;
    return cp949(text) == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const std::optional<QString> text = ListFileReader::decode(bytes);
    if (text && !decodesFrom(*text, bytes)) FuzzSupport::fail("the text read is not the file's bytes");

    const QString path = FuzzSupport::freshFolder() + QStringLiteral("/names.txt");
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const ListFileReader::Loaded loaded = ListFileReader::load(path);
    FUZZ_CHECK(loaded.text.has_value() != !loaded.refusal.isEmpty());
    if (loaded.text) {
        FUZZ_CHECK(loaded.text == text && ListFileReader::refusalOf(*loaded.text).isEmpty());
        FUZZ_CHECK(!loaded.text->contains(QChar(0)));
    }
    return 0;
}
