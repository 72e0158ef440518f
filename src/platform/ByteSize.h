#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts as the photographer reads them, the same in every window: units of 1024 bytes,
// labelled B, KB, MB, GB and TB, each unit used while the number it shows stays below 1024.
// A file's size in the list, the sidebar and the status bar, a folder's total, a copy's progress
// and speed and a disk's capacity therefore compare as they read.
namespace ByteSize {

// "999 B", "907 KB", "24.3 MB", "2.1 GB", "1.25 TB".
QString text(qint64 bytes);
// text() with megabytes as the smallest unit ("0.1 MB", "907 KB" reads "0.9 MB"), for a size shown
// in megabytes and gigabytes only; a size that would read "0.0 MB" keeps text()'s smaller unit.
QString textFromMegabytes(qint64 bytes);
// text() of the bytes moved in one second, followed by "/s".
QString speed(double bytesPerSecond);
// "12.3/59.6 GB": a part of a whole, both in the unit of the whole.
QString ofTotal(qint64 part, qint64 total);

}  // namespace ByteSize
