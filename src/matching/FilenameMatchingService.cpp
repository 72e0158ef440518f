#include "matching/FilenameMatchingService.h"

#include "model/FileMatchingService.h"
#include "store/TextCompare.h"

namespace FilenameMatchingService {

namespace {

bool isSeparator(QChar c) {
    switch (c.unicode()) {
    case ',': case ';': case '|':
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isQuote(QChar c) {
    switch (c.unicode()) {
    case 0x0022: case 0x0027: case 0x201C: case 0x201D: case 0x2018: case 0x2019:
        return true;
    default:
        return false;
    }
}

bool isSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimQuotes(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isQuote(s.at(a))) ++a;
    while (b > a && isQuote(s.at(b - 1))) --b;
    return s.mid(a, b - a);
}

QStringList splitAtSpaces(const QString& s) {
    QStringList out;
    QString cur;
    for (const QChar c : s) {
        if (isSpace(c)) {
            if (!cur.isEmpty()) out.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    if (!cur.isEmpty()) out.append(cur);
    return out;
}

QString dropImageExtension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return name;
    const QString ext = name.mid(dot + 1);
    if (ext.isEmpty() || !FileMatchingService::isKnownExtension(ext)) return name;
    if (FileMatchingService::isVideoExtension(ext)) return name;
    return name.left(dot);
}

}  // namespace

QStringList parseFilenames(const QString& text) {
    QStringList pieces;
    QString cur;
    auto flush = [&] {
        // Spaces uncovered by the quotes stay, but a piece of nothing else is no name.
        const QString piece = trimQuotes(TextCompare::trimmedSpaces(cur));
        if (!TextCompare::trimmedSpaces(piece).isEmpty()) pieces.append(piece);
        cur.clear();
    };
    for (const QChar c : text) {
        if (isSeparator(c))
            flush();
        else
            cur.append(c);
    }
    flush();
    if (pieces.size() == 1) {
        const QStringList tokens = splitAtSpaces(pieces.first());
        if (tokens.size() >= 2) pieces = tokens;
    }
    for (QString& p : pieces) p = dropImageExtension(p);
    return pieces;
}

MatchResult match(const QStringList& filenames, const QList<PhotoItem>& photos, int fuzzyThreshold,
                  CancelFlag cancel) {
    MatchResult result;
    NameIndex index(photos);
    QSet<int> used;
    for (const QString& name : filenames) {
        if (isCancelled(cancel)) break;
        const NameIndex::Query q = index.prepare(MatchText::foldKey(name));
        std::optional<int> found = index.exact(q, used);
        if (!found) found = index.containment(q, used);
        if (!found) found = index.sameNumbers(q, used);
        if (!found) found = index.nearest(q, used, fuzzyThreshold);
        if (found) {
            used.insert(*found);
            result.matched.append({name, *found});
        } else {
            result.unmatched.append(name);
        }
    }
    return result;
}

}  // namespace FilenameMatchingService
