#pragma once

#include "model/PhotoItem.h"
#include "selection/XMPService.h"

#include <QList>
#include <QString>

#include <optional>

// What the sidebar's metadata panel lists for a photo, top to bottom, as plain data: the panel
// draws exactly these items, so the rules can be checked without a window.
namespace SidebarMetadataRows {

struct Item {
    enum class Kind { header, divider, row };
    Kind kind = Kind::row;
    QString label;   // rows only
    QString value;   // header: the file name
    bool multiline = false;

    friend bool operator==(const Item&, const Item&) = default;
};

// The rows for `photo` with the EXIF of its primary file, of its RAW file and its descriptive
// record as loaded (any of them may be missing). The RAW's record, when there is one, stands for
// the whole EXIF part.
QList<Item> build(const PhotoItem& photo, const std::optional<ExifData>& exif, const std::optional<ExifData>& rawExif,
                  const std::optional<XMPService::IPTCMetadata>& iptc);

// "6000 × 4000" of the record; nothing when either side is unknown.
std::optional<QString> dimensions(const std::optional<ExifData>& exif);

}  // namespace SidebarMetadataRows
