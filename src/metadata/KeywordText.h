#pragma once

#include <QString>
#include <QStringList>

// The editors edit a keyword list as one text: shown joined with ", ", read back by splitting at
// every comma. Comparisons are exact (case-sensitive).
namespace KeywordText {

// The pieces between commas, each trimmed of spaces and tabs (never of line breaks), empty ones
// dropped; order and duplicates stay. 'a, b,,c ,  ' gives a, b, c.
QStringList parse(const QString& text);
QString join(const QStringList& keywords);

// The text with `keyword` appended after ", " unless one of its pieces already equals it.
QString add(const QString& text, const QString& keyword);
// The text with every keyword not yet among its pieces appended, in order.
QString addAll(const QString& text, const QStringList& keywords);
// The text without any piece equal to `keyword`; the other pieces are rejoined with ", ", pieces
// made only of spaces included ('a, ,b' less 'a' gives ', b').
QString remove(const QString& text, const QString& keyword);

}  // namespace KeywordText
