#pragma once

#include <QColorSpace>
#include <QImage>
#include <QString>

#include <optional>

// The colour space of decoded previews ("colorProfile": "display", "srgb", "p3", "adobeRGB").
namespace PreviewColor {

enum class Profile { display, srgb, p3, adobeRGB };

// Unknown or missing text reads as display.
Profile profileFromSetting(const std::optional<QString>& setting);
// The space previews are delivered in. The display has no queryable profile here, so it is sRGB.
QColorSpace targetSpace(Profile profile);
// LibRaw's output_color for a profile (sRGB 1, Adobe RGB 2, ProPhoto 4 for P3, which LibRaw
// cannot write directly and is converted from the wider space).
int libRawOutputColor(Profile profile);
QColorSpace libRawWorkingSpace(Profile profile);
// Converted to the profile's space when the image carries another valid space; untagged images
// are taken as already in it.
QImage toProfile(const QImage& image, Profile profile);

}  // namespace PreviewColor
