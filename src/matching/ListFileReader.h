#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text of a name-list file: a byte-order mark decides (UTF-8, UTF-16 LE/BE); else valid UTF-8;
// else CP949, the encoding Korean spreadsheet programs save in. Files above `maxBytes` are refused.
namespace ListFileReader {

inline constexpr qint64 maxBytes = 16 * 1024 * 1024;

std::optional<QString> decode(const QByteArray& bytes);
// Nothing when the file cannot be read, is too large or decodes in none of the encodings.
std::optional<QString> read(const QString& path);

}  // namespace ListFileReader
