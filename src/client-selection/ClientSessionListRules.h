#pragma once

#include "client-selection/ClientSessionHistory.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the session list shows of the history: the search, the three orders, the age of a card
// and the shortened link. Pure functions; the list calls them on the main thread.
namespace ClientSessionListRules {

enum class SortMode { recent, name, client };

// The picker's texts, in this order: "최근 활동순", "세션명", "고객명".
const QList<SortMode>& allSortModes();
QString rawValue(SortMode mode);

// Blanks (spaces, tabs and the like) trimmed at both ends; line breaks stay, as the search field
// and the viewer link's proxy value are trimmed.
QString trimSpacesAndTabs(const QString& text);

// Sessions whose name or client name holds the query (spaces and tabs trimmed, lower-cased), in
// history order for `recent`, else stably by that name in plain code-point order.
QList<ClientSession> filteredSessions(const QList<ClientSession>& history, const QString& searchQuery, SortMode mode);

// "방금 전", "N분 전", "N시간 전", "N일 전", else the local date "yyyy-MM-dd" (30 days and more).
QString relativeTime(const QDateTime& date, const QDateTime& now);

// Links of more than 50 characters become "<scheme>://<host>/... (<length>자)", except the
// shortener's own short links (`shortenerBase`, "" when none is configured) and texts without
// "://" or without a "/" after the host.
QString shortenDisplayURL(const QString& url, const QString& shortenerBase);

// The link a card copies, shows as QR and opens: the viewer link, else the folder's share link.
QString cardLink(const ClientSession& session);

}  // namespace ClientSessionListRules
