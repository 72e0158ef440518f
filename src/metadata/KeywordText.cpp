#include "metadata/KeywordText.h"

namespace KeywordText {

namespace {

QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s.at(b))) ++b;
    while (e > b && blank(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

// The trimmed pieces between commas, pieces that were empty before trimming left out.
QStringList trimmedPieces(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) out << trimSpacesAndTabs(piece);
    return out;
}

}  // namespace

QStringList parse(const QString& text) {
    QStringList out;
    for (const QString& piece : trimmedPieces(text))
        if (!piece.isEmpty()) out << piece;
    return out;
}

QString join(const QStringList& keywords) {
    return keywords.join(QStringLiteral(", "));
}

QString add(const QString& text, const QString& keyword) {
    if (trimmedPieces(text).contains(keyword)) return text;
    return text.isEmpty() ? keyword : text + QStringLiteral(", ") + keyword;
}

QString addAll(const QString& text, const QStringList& keywords) {
    const QStringList present = trimmedPieces(text);
    QStringList fresh;
    for (const QString& k : keywords)
        if (!present.contains(k)) fresh << k;
    if (fresh.isEmpty()) return text;
    return text.isEmpty() ? join(fresh) : text + QStringLiteral(", ") + join(fresh);
}

QString remove(const QString& text, const QString& keyword) {
    QStringList kept = trimmedPieces(text);
    kept.removeAll(keyword);
    return join(kept);
}

}  // namespace KeywordText
