#include "store/TextCompare.h"

#include <QLocale>

namespace TextCompare {

namespace {

// Below U+0300 nothing decomposes or combines with what precedes it, so such text is NFC as is.
bool trivialForNfc(const QString& text) {
    for (QChar ch : text)
        if (ch.unicode() >= 0x300) return false;
    return true;
}

qsizetype nameStart(const QString& path, qsizetype end) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return slash < 0 ? 0 : slash + 1;
}

qsizetype trimmedEnd(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) --end;
    return end;
}

}  // namespace

QString nfc(const QString& text) {
    if (trivialForNfc(text)) return text;
    return text.normalized(QString::NormalizationForm_C);
}

QByteArray plainKey(const QString& text) {
    return nfc(text).toUtf8();
}

bool unicodeEquals(const QString& a, const QString& b) {
    if (a == b) return true;
    if (trivialForNfc(a) && trivialForNfc(b)) return false;
    return nfc(a) == nfc(b);
}

QString lastComponent(const QString& path) {
    const qsizetype end = trimmedEnd(path);
    const qsizetype start = nameStart(path, end);
    return path.mid(start, end - start);
}

QString baseName(const QString& path) {
    const qsizetype end = trimmedEnd(path);
    const qsizetype start = nameStart(path, end);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'), end - 1);
    if (dot > start && dot < end) return path.mid(start, dot - start);
    return path.mid(start, end - start);
}

QString extension(const QString& path) {
    const qsizetype end = trimmedEnd(path);
    const qsizetype start = nameStart(path, end);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'), end - 1);
    if (dot > start && dot < end) return path.mid(dot + 1, end - dot - 1);
    return {};
}

bool isInsideFolder(const QString& path, const QString& folder) {
    QString root = folder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
    if (root.isEmpty()) return false;
    if (!path.startsWith(root)) return false;
    if (path.size() == root.size()) return true;
    return root == QLatin1String("/") || path.at(root.size()) == QLatin1Char('/');
}

}  // namespace TextCompare

namespace TextCompare {

QString trimmedSpaces(const QString& text) {
    const auto isSpace = [](QChar ch) {
        return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text.at(start))) ++start;
    while (end > start && isSpace(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

}  // namespace TextCompare

namespace TextCompare {

QCollator fileManagerCollator() {
    // The C locale would make the collator compare code units, without numeric order; a neutral
    // locale stands in for it.
    const QLocale system;
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace TextCompare
