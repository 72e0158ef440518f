#include "preview-pipeline/PreviewColor.h"

namespace PreviewColor {

Profile profileFromSetting(const std::optional<QString>& setting) {
    const QString s = setting.value_or(QString());
    if (s == QLatin1String("srgb")) return Profile::srgb;
    if (s == QLatin1String("p3")) return Profile::p3;
    if (s == QLatin1String("adobeRGB")) return Profile::adobeRGB;
    return Profile::display;
}

QColorSpace targetSpace(Profile profile) {
    switch (profile) {
    case Profile::p3: return QColorSpace(QColorSpace::DisplayP3);
    case Profile::adobeRGB: return QColorSpace(QColorSpace::AdobeRgb);
    case Profile::display:
    case Profile::srgb: break;
    }
    return QColorSpace(QColorSpace::SRgb);
}

int libRawOutputColor(Profile profile) {
    switch (profile) {
    case Profile::adobeRGB: return 2;
    case Profile::p3: return 4;
    case Profile::display:
    case Profile::srgb: break;
    }
    return 1;
}

QColorSpace libRawWorkingSpace(Profile profile) {
    switch (profile) {
    case Profile::adobeRGB: return QColorSpace(QColorSpace::AdobeRgb);
    case Profile::p3: return QColorSpace(QColorSpace::ProPhotoRgb);
    case Profile::display:
    case Profile::srgb: break;
    }
    return QColorSpace(QColorSpace::SRgb);
}

QImage toProfile(const QImage& image, Profile profile) {
    const QColorSpace target = targetSpace(profile);
    const QColorSpace current = image.colorSpace();
    if (image.isNull() || !current.isValid() || current == target) return image;
    QImage out = image.convertedToColorSpace(target);
    return out.isNull() ? image : out;
}

}  // namespace PreviewColor
