#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// Text rules of the matchers: canonically equivalent forms are equal (NFC), letter case folds
// without regard to the locale, lengths and edit distances count user-perceived characters
// (grapheme clusters), and "a number" is any character whose first scalar has a Unicode numeric
// type (Han numerals, fractions and circled digits included).
namespace MatchText {

// NFC, lower-cased, NFC again (lower-casing may leave a decomposed sequence).
QString foldKey(const QString& text);
// Key of a file: last path component without its last extension, folded.
QString fileKey(const QString& path);
// Number of grapheme clusters.
int length(const QString& text);
// True when the first scalar of `cluster` has a numeric type.
bool isNumber(const QString& cluster);
// The number characters of `text` in order (each whole cluster kept).
QString numberChars(const QString& text);

// Turns texts into sequences of cluster codes, so edit distances compare integers: a cluster of
// one UTF-16 unit is that unit; longer clusters get codes of their own, equal for equal clusters.
// One coder per call; not thread-safe.
class ClusterCoder {
public:
    std::vector<uint32_t> encode(const QString& nfcText);

private:
    QHash<QString, uint32_t> longClusters_;
};

// Edit distance of two code sequences, but only up to `limit`: any distance above it comes back
// as limit + 1 (a band of width `limit` around the diagonal is all that is computed).
int boundedDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int limit);

}  // namespace MatchText

namespace StringDistance {
// Levenshtein distance over grapheme clusters; canonically equivalent clusters are equal.
// Case-sensitive (callers fold first). The full-table reference that tests and the matching
// bench hold the bounded search to.
int levenshteinForTesting(const QString& a, const QString& b);
}  // namespace StringDistance
