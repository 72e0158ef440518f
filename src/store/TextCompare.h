#pragma once

#include <QByteArray>
#include <QCollator>
#include <QString>

// Text helpers shared by the list's filters and orders.
namespace TextCompare {

// Canonical composition (NFC); cheap for text that cannot change under it.
QString nfc(const QString& text);
// Key whose byte order is the order of Unicode scalars of the NFC text (case-sensitive,
// locale-free): UTF-8 preserves code-point order.
QByteArray plainKey(const QString& text);
// Canonically equivalent texts are equal.
bool unicodeEquals(const QString& a, const QString& b);
// Last path component without its last extension ("/a/b.c.jpg" -> "b.c"; ".hidden" stays).
QString baseName(const QString& path);
// Last path component ("/a/Beta/" -> "Beta").
QString lastComponent(const QString& path);
// Extension of the last path component without the dot; empty when there is none.
QString extension(const QString& path);
// True when `path` is `folder` itself or lies inside it (whole path components only).
bool isInsideFolder(const QString& path, const QString& folder);

}  // namespace TextCompare

namespace TextCompare {
// Removes spaces and tabs (every Unicode space separator) at both ends; line breaks stay.
QString trimmedSpaces(const QString& text);
// A collator of the file manager's name order: locale-aware, case-insensitive, digit runs by
// value. A collator is not shared between threads: make one per thread.
QCollator fileManagerCollator();
}  // namespace TextCompare
