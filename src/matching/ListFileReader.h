#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text of a name-list file: a byte-order mark decides (UTF-8, UTF-16 LE/BE); else valid UTF-8;
// else CP949, the encoding Korean spreadsheet programs save in. What no list could be (too
// large, binary, undecodable, a line longer than any list needs) is refused with the reason.
// Any thread.
namespace ListFileReader {

inline constexpr qint64 maxBytes = 16 * 1024 * 1024;
// A one-line list of several thousand names fits; a longer line only makes the editor crawl.
inline constexpr qsizetype maxLineChars = 100000;

std::optional<QString> decode(const QByteArray& bytes);

// Why `text` cannot be a name list, in Korean; empty when it can.
QString refusalOf(const QString& text);

struct Loaded {
    std::optional<QString> text;  // set when the file is usable
    QString refusal;              // why not, when it is not
};
Loaded load(const QString& path);

}  // namespace ListFileReader
