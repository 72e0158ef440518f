#pragma once

// Notification names of the preview. The key map posts the first six with no object; every
// preview on screen answers them.
namespace PreviewNotifications {
inline constexpr const char* zoomIn = "zoomIn";
inline constexpr const char* zoomOut = "zoomOut";
inline constexpr const char* zoomFit = "zoomFit";
inline constexpr const char* toggleHistogram = "toggleHistogram";
inline constexpr const char* toggleClippingOverlay = "toggleClippingOverlay";
inline constexpr const char* toggleCropMode = "toggleCropMode";
// Posted by the video marker operations with the video's path; nothing observes it.
inline constexpr const char* videoMarkersChanged = "videoMarkersChanged";
// Observed: the focus stayed on a photo (object: its id), a file was turned (object: its path),
// an adjustment shortcut's message (object: the text).
inline constexpr const char* selectionSettled = "korvanelSelectionSettled";
inline constexpr const char* rotationInvalidate = "com.korvanel.rotation.invalidate";
inline constexpr const char* adjustmentToast = "korvanelAdjustmentToast";
// A full-size decode was made smaller than the file to stay within the pixel budget (object: the
// path; userInfo: "width", "height" of the file, "shownWidth", "shownHeight").
inline constexpr const char* decodeBounded = "korvanelPreviewDecodeBounded";
}  // namespace PreviewNotifications
