#include "search/CLIPTokenizer.h"

#include "analysis/OnnxModel.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zlib.h>

#include <climits>

namespace {

// Words cached at most; a long session of searches never grows without bound.
constexpr int maxCachedWords = 20000;
// A vocabulary decompresses to under 2 MB; anything far larger is not one.
constexpr qsizetype maxInflated = 64 * 1024 * 1024;

const QRegularExpression& wordRegex() {
    static const QRegularExpression re(
        QStringLiteral(R"(<\|startoftext\|>|<\|endoftext\|>|'s|'t|'re|'ve|'m|'ll|'d|[\p{L}]+|[\p{N}]|[^\s\p{L}\p{N}]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& spaceRuns() {
    static const QRegularExpression re(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}  // namespace

CLIPTokenizer& CLIPTokenizer::shared() {
    static CLIPTokenizer* tokenizer = new CLIPTokenizer;
    return *tokenizer;
}

CLIPTokenizer::CLIPTokenizer() {
    // Printable bytes keep their own character; the other 68 take U+0100 onwards, in byte order.
    // The vocabulary lists them in that order: the 188 printable bytes, then the other 68.
    int next = 0;
    QStringList others;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        byteEncoder_[size_t(b)] = QString(QChar(printable ? b : 256 + next++));
        (printable ? byteOrder_ : others).append(byteEncoder_[size_t(b)]);
    }
    byteOrder_ += others;
    wordRegex();  // compiled once, up front
}

std::optional<QByteArray> CLIPTokenizer::gunzip(const QByteArray& data) {
    if (data.size() <= 10) return std::nullopt;
    z_stream z{};
    // 16 + MAX_WBITS: zlib reads the gzip header with its optional fields and checks the trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    QByteArray out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() >= maxInflated) break;
        const qsizetype chunk = 256 * 1024;
        const qsizetype at = out.size();
        out.resize(at + chunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        z.avail_out = uInt(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(at + chunk - qsizetype(z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.isEmpty()) return std::nullopt;
    return out;
}

bool CLIPTokenizer::parse(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter)) return false;  // not UTF-8
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList vocab;
    vocab.reserve(512 + mergeCount + 2);
    for (const QString& s : byteOrder_) vocab.append(s);
    for (const QString& s : byteOrder_) vocab.append(s + QStringLiteral("</w>"));
    QHash<QString, int> ranks;
    ranks.reserve(mergeCount);
    const int last = std::min<int>(int(lines.size()) - 1, mergeCount);
    int merges = 0;
    for (int p = 0; p < last; ++p) {
        const QString line = lines[p + 1].trimmed();
        if (line.isEmpty()) continue;
        const int space = int(line.indexOf(QLatin1Char(' ')));
        if (space <= 0) continue;
        const QString left = line.left(space);
        const QString right = line.mid(space + 1).trimmed();
        if (right.isEmpty()) continue;
        ranks.insert(left + QLatin1Char(' ') + right, p);
        ++merges;
        vocab.append(left + right);
    }
    // A short or damaged list would give the encoder ids it was not trained on.
    if (merges != mergeCount) return false;
    vocab.append(QStringLiteral("<|startoftext|>"));
    vocab.append(QStringLiteral("<|endoftext|>"));
    QHash<QString, int> encoder;
    encoder.reserve(vocab.size());
    for (int i = 0; i < vocab.size(); ++i) encoder.insert(vocab[i], i);
    encoder_ = std::move(encoder);
    bpeRanks_ = std::move(ranks);
    startToken_ = encoder_.value(QStringLiteral("<|startoftext|>"), 49406);
    endToken_ = encoder_.value(QStringLiteral("<|endoftext|>"), 49407);
    return true;
}

bool CLIPTokenizer::loadFrom(const QString& path) {
    if (loaded_.load()) return true;
    std::lock_guard lock(loadLock_);
    if (loaded_.load()) return true;
    const QFileInfo info(path);
    const QString identity = path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                             QString::number(info.lastModified().toMSecsSinceEpoch());
    if (identity == failedFile_) return false;
    QFile file(path);
    std::optional<QByteArray> text;
    if (file.open(QIODevice::ReadOnly)) text = gunzip(file.readAll());
    if (!text || !parse(*text)) {
        failedFile_ = identity;  // tried again once the file changes
        return false;
    }
    loaded_ = true;
    return true;
}

bool CLIPTokenizer::ensureLoaded() {
    if (loaded_.load()) return true;
    const std::optional<QString> path = ModelResources::findFile(vocabularyFileName);
    return path && loadFrom(*path);
}

QString CLIPTokenizer::basicClean(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(spaceRuns(), QStringLiteral(" "));
    return t.trimmed();
}

QStringList CLIPTokenizer::bpe(const QString& word) {
    if (word.isEmpty()) return {};
    {
        std::lock_guard lock(cacheLock_);
        const auto it = cache_.constFind(word);
        if (it != cache_.constEnd()) return *it;
    }
    QStringList symbols;
    symbols.reserve(word.size());
    for (QChar c : word) symbols.append(QString(c));
    symbols.last() += QStringLiteral("</w>");
    while (symbols.size() > 1) {
        int best = INT_MAX, at = -1;
        for (int i = 0; i + 1 < symbols.size(); ++i) {
            const auto it = bpeRanks_.constFind(symbols[i] + QLatin1Char(' ') + symbols[i + 1]);
            if (it != bpeRanks_.constEnd() && *it < best) {
                best = *it;
                at = i;
            }
        }
        if (at < 0) break;
        symbols[at] += symbols[at + 1];
        symbols.removeAt(at + 1);
    }
    std::lock_guard lock(cacheLock_);
    if (cache_.size() >= maxCachedWords) cache_.clear();
    cache_.insert(word, symbols);
    return symbols;
}

CLIPTokenizer::Tokens CLIPTokenizer::tokenize(const QString& text) {
    const bool loaded = ensureLoaded();
    std::vector<std::int32_t> ids{startToken_};
    if (loaded) {
        const QString clean = basicClean(text).toLower();
        auto matches = wordRegex().globalMatch(clean);
        while (matches.hasNext()) {
            const QByteArray utf8 = matches.next().captured(0).toUtf8();
            QString encoded;
            for (char c : utf8) encoded += byteEncoder_[uchar(c)];
            for (const QString& piece : bpe(encoded)) {
                const auto it = encoder_.constFind(piece);
                if (it != encoder_.constEnd()) ids.push_back(*it);
            }
            if (ids.size() > size_t(contextLength)) break;  // the rest is cut anyway
        }
    }
    ids.push_back(endToken_);
    if (ids.size() > size_t(contextLength)) {
        ids.resize(contextLength - 1);
        ids.push_back(endToken_);
    }
    Tokens out{};
    std::copy(ids.begin(), ids.end(), out.begin());
    return out;
}
