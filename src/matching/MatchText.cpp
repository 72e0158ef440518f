#include "matching/MatchText.h"

#include "store/TextCompare.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>

namespace MatchText {

namespace {

template <typename Fn>
void forEachCluster(const QString& text, Fn&& fn) {
    if (text.isEmpty()) return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        if (next > start) fn(QStringView(text).mid(start, next - start));
        start = next;
    }
}

bool isAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

QString foldKey(const QString& text) {
    if (isAscii(text)) return text.toLower();
    return TextCompare::nfc(TextCompare::nfc(text).toLower());
}

QString fileKey(const QString& path) {
    return foldKey(TextCompare::baseName(path));
}

int length(const QString& text) {
    if (isAscii(text)) return int(text.size());
    int n = 0;
    forEachCluster(TextCompare::nfc(text), [&](QStringView) { ++n; });
    return n;
}

bool isNumber(const QString& cluster) {
    if (cluster.isEmpty()) return false;
    const char32_t scalar = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                                ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                : cluster.at(0).unicode();
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString numberChars(const QString& text) {
    QString out;
    if (isAscii(text)) {
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
        return out;
    }
    forEachCluster(text, [&](QStringView cluster) {
        const QString c = cluster.toString();
        if (isNumber(c)) out.append(c);
    });
    return out;
}

std::vector<uint32_t> ClusterCoder::encode(const QString& nfcText) {
    std::vector<uint32_t> out;
    out.reserve(size_t(nfcText.size()));
    if (isAscii(nfcText)) {
        for (const QChar c : nfcText) out.push_back(c.unicode());
        return out;
    }
    forEachCluster(nfcText, [&](QStringView cluster) {
        if (cluster.size() == 1) {
            out.push_back(cluster.at(0).unicode());
            return;
        }
        const QString key = cluster.toString();
        auto it = longClusters_.constFind(key);
        if (it == longClusters_.constEnd())
            it = longClusters_.insert(key, 0x10000u + uint32_t(longClusters_.size()));
        out.push_back(*it);
    });
    return out;
}

int boundedDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int limit) {
    const int m = int(a.size());
    const int n = int(b.size());
    if (limit < 0) return 0 == m + n ? 0 : limit + 1;
    if (std::abs(m - n) > limit) return limit + 1;
    if (m == 0) return n;
    if (n == 0) return m;
    const int big = limit + 1;
    std::vector<int> prev(size_t(n) + 1), cur(size_t(n) + 1);
    for (int j = 0; j <= n; ++j) prev[size_t(j)] = j <= limit ? j : big;
    for (int i = 1; i <= m; ++i) {
        const int lo = std::max(1, i - limit);
        const int hi = std::min(n, i + limit);
        cur[0] = i <= limit ? i : big;
        if (lo > 1) cur[size_t(lo) - 1] = big;
        int rowMin = cur[0];
        for (int j = lo; j <= hi; ++j) {
            const int cost = a[size_t(i) - 1] == b[size_t(j) - 1] ? 0 : 1;
            int v = prev[size_t(j) - 1] + cost;
            v = std::min(v, prev[size_t(j)] + 1);
            v = std::min(v, cur[size_t(j) - 1] + 1);
            v = std::min(v, big);
            cur[size_t(j)] = v;
            rowMin = std::min(rowMin, v);
        }
        if (hi < n) cur[size_t(hi) + 1] = big;
        if (rowMin > limit) return big;
        std::swap(prev, cur);
    }
    return std::min(prev[size_t(n)], big);
}

}  // namespace MatchText

namespace StringDistance {

int levenshteinForTesting(const QString& a, const QString& b) {
    MatchText::ClusterCoder coder;
    const auto ca = coder.encode(TextCompare::nfc(a));
    const auto cb = coder.encode(TextCompare::nfc(b));
    const int limit = int(std::max(ca.size(), cb.size()));
    return MatchText::boundedDistance(ca, cb, limit);
}

}  // namespace StringDistance
