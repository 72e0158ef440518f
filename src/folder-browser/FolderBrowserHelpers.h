#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Small services of the sidebar: the capacity text of a volume and the picture of a folder.
namespace FolderBrowserHelpers {

// "<used>/<total> GB" with one decimal, or "<used>/<total> TB" with two from 1000 GB on
// (decimal units, used first); always a point as the decimal separator.
QString capacityText(qint64 totalBytes, qint64 availableBytes);

// Total and available bytes of the volume holding a path; nothing when it cannot be asked.
using CapacityQuery = std::function<std::optional<std::pair<qint64, qint64>>(const QString& path)>;

// The capacity text of the volume that holds `path`, "" when the volume cannot be asked. A text
// is kept process-wide for 10 seconds per path (a row asks on every paint). Any thread.
// `query` empty: QStorageInfo.
QString getDiskCapacity(const QString& path, const CapacityQuery& query = {});
// Forgets the kept texts (tests).
void clearCapacityCacheForTesting();

// The first JPEG among the first 50 visible entries of `folder`, in listing order; nothing when
// none of them is one or the folder cannot be listed.
std::optional<QString> firstJpeg(const QString& folder);
// The same choice among entry names given in listing order (hidden names already left out).
std::optional<QString> firstJpegAmong(const QStringList& names);
// Its picture, longest side at most 100 pixels; null when there is none or it cannot be decoded.
// Any thread (the sidebar calls it on a worker).
QImage folderPicture(const QString& folder);

}  // namespace FolderBrowserHelpers
