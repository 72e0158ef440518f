#include "tether/TetherModels.h"

namespace CameraProperties {

namespace {
struct Entry {
    CameraProperty property;
    const char* raw;
};
constexpr Entry kTable[] = {
    {CameraProperty::iso, "iso"},
    {CameraProperty::aperture, "aperture"},
    {CameraProperty::shutterSpeed, "shutterSpeed"},
    {CameraProperty::whiteBalance, "whiteBalance"},
    {CameraProperty::exposureCompensation, "exposureCompensation"},
    {CameraProperty::focusMode, "focusMode"},
    {CameraProperty::focusArea, "focusArea"},
    {CameraProperty::driveMode, "driveMode"},
    {CameraProperty::meteringMode, "meteringMode"},
    {CameraProperty::imageQuality, "imageQuality"},
    {CameraProperty::pictureProfile, "pictureProfile"},
    {CameraProperty::batteryLevel, "batteryLevel"},
    {CameraProperty::recordingMedia, "recordingMedia"},
};
}  // namespace

const QList<CameraProperty>& allCases() {
    static const QList<CameraProperty> all = [] {
        QList<CameraProperty> list;
        for (const Entry& e : kTable) list.append(e.property);
        return list;
    }();
    return all;
}

QString rawValue(CameraProperty property) {
    for (const Entry& e : kTable)
        if (e.property == property) return QString::fromLatin1(e.raw);
    return {};
}

std::optional<CameraProperty> fromRawValue(const QString& raw) {
    for (const Entry& e : kTable)
        if (raw == QLatin1String(e.raw)) return e.property;
    return std::nullopt;
}

}  // namespace CameraProperties

namespace CameraBrands {

namespace {
struct Entry {
    CameraBrand brand;
    const char* raw;
};
constexpr Entry kTable[] = {
    {CameraBrand::sony, "Sony"},
    {CameraBrand::canon, "Canon"},
    {CameraBrand::nikon, "Nikon"},
    {CameraBrand::appleImageCapture, "ImageCaptureCore"},
};
}  // namespace

const QList<CameraBrand>& allCases() {
    static const QList<CameraBrand> all = [] {
        QList<CameraBrand> list;
        for (const Entry& e : kTable) list.append(e.brand);
        return list;
    }();
    return all;
}

QString rawValue(CameraBrand brand) {
    for (const Entry& e : kTable)
        if (e.brand == brand) return QString::fromLatin1(e.raw);
    return {};
}

std::optional<CameraBrand> fromRawValue(const QString& raw) {
    for (const Entry& e : kTable)
        if (raw == QLatin1String(e.raw)) return e.brand;
    return std::nullopt;
}

}  // namespace CameraBrands

