#include "client-selection/ClientSessionListRules.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace ClientSessionListRules {

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

}  // namespace

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).isSpace() && !isLineBreak(text.at(begin))) ++begin;
    while (end > begin && text.at(end - 1).isSpace() && !isLineBreak(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

const QList<SortMode>& allSortModes() {
    static const QList<SortMode> modes{SortMode::recent, SortMode::name, SortMode::client};
    return modes;
}

QString rawValue(SortMode mode) {
    switch (mode) {
    case SortMode::recent: return QStringLiteral("최근 활동순");
    case SortMode::name: return QStringLiteral("세션명");
    case SortMode::client: return QStringLiteral("고객명");
    }
    return {};
}

QList<ClientSession> filteredSessions(const QList<ClientSession>& history, const QString& searchQuery, SortMode mode) {
    const QString query = trimSpacesAndTabs(searchQuery).toLower();
    QList<ClientSession> out;
    for (const ClientSession& s : history)
        if (query.isEmpty() || s.sessionName.toLower().contains(query) || s.clientName.toLower().contains(query))
            out.append(s);
    if (mode == SortMode::recent) return out;

    // Code points after canonical normalisation: case-sensitive, not locale-aware.
    QList<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QString& key = mode == SortMode::name ? out[i].sessionName : out[i].clientName;
        keys.append({key.normalized(QString::NormalizationForm_C).toUcs4(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ClientSession> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.append(out[k.second]);
    return sorted;
}

QString relativeTime(const QDateTime& date, const QDateTime& now) {
    const double e = double(date.msecsTo(now)) / 1000.0;
    if (e < 60) return QStringLiteral("방금 전");
    const qint64 s = qint64(e);
    if (e < 3600) return QString::number(s / 60) + QStringLiteral("분 전");
    if (e < 86400) return QString::number(s / 3600) + QStringLiteral("시간 전");
    if (e < 2592000) return QString::number(s / 86400) + QStringLiteral("일 전");
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString shortenDisplayURL(const QString& url, const QString& shortenerBase) {
    if (!shortenerBase.isEmpty()) {
        const QUrl base(shortenerBase);
        const QString prefix = QStringLiteral("https://") + base.authority() + QLatin1Char('/');
        if (!base.authority().isEmpty() && url.startsWith(prefix)) return url;
    }
    const qsizetype length = graphemeCount(url);
    if (length <= 50) return url;
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    if (scheme < 0) return url;
    const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
    if (slash < 0) return url;
    return url.left(slash) + QStringLiteral("/... (") + QString::number(length) + QStringLiteral("자)");
}

QString cardLink(const ClientSession& session) {
    if (!session.viewerURL.isEmpty()) return session.viewerURL;
    return session.shareLink.value_or(QString());
}

}  // namespace ClientSessionListRules
