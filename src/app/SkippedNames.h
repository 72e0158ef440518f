#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class PhotoStore;

// The names each folder's latest scan left out because they are not valid UTF-8. One per store,
// kept on the main thread; the toast and the bar under the grid both read it.
class SkippedNames : public QObject {
    Q_OBJECT
public:
    static SkippedNames& of(PhotoStore& store);

    // Names left out in `folder` and the folders below it.
    int under(const QString& folder) const;

signals:
    // A scan of `folder` left out `count` names; `previous` is what its scan before left out (0
    // when there was none).
    void scanned(const QString& folder, int count, int previous);

private:
    explicit SkippedNames(PhotoStore& store);

    QHash<QString, int> byFolder_;
};
