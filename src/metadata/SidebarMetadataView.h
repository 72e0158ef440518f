#pragma once

#include "metadata/SidebarMetadataRows.h"
#include "platform/WorkQueue.h"

#include <QWidget>

class QVBoxLayout;

// The folder browser's read-only panel of the focused photo: file, camera, exposure, picture,
// place, date, sizes, rating, label and descriptive values. It reads the photo's files itself
// (EXIF of the primary and the RAW file, the descriptive record) when it comes on screen and when
// it is handed another photo; results of a load for a photo it no longer shows are dropped.
class SidebarMetadataView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarMetadataView(const PhotoItem& photo, QWidget* parent = nullptr);

    // Another photo reloads; the same photo with new values (rating, label) only redraws.
    void setPhoto(const PhotoItem& photo);
    const PhotoItem& photo() const { return photo_; }
    // The items on screen, top to bottom.
    const QList<SidebarMetadataRows::Item>& items() const { return items_; }

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadAll();
    void rebuild();

    PhotoItem photo_;
    std::optional<ExifData> exif_;
    std::optional<ExifData> rawExif_;
    std::optional<XMPService::IPTCMetadata> iptc_;
    QList<SidebarMetadataRows::Item> items_;
    Generation loads_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};
