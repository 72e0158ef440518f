#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Outcome of a JPG/RAW match copy.
struct RawMatchResult {
    int jpgCount = 0;
    int rawCount = 0;
    int matchedCount = 0;                       // JPGs with a RAW of the same base name
    QStringList jpgOnlyNames;                   // base names, JPG folder order
    QStringList rawOnlyNames;                   // base names, RAW folder order
    QList<QPair<QString, QString>> failedNames; // (file name, reason), in the order they failed
    std::optional<QString> destFolder;
    bool cancelled = false;
};
