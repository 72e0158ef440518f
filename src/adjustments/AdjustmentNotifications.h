#pragma once

// Notifications of the adjustment tools, posted on the main thread without user info. The toast's
// name is the preview's own (it shows the text); the other two have no observer in this
// application and are posted for whoever wants to follow adjustment work.
namespace AdjustmentNotifications {
// Object: the message text ("보정값 복사됨", "<n>장에 보정값 적용됨").
inline constexpr const char* toast = "korvanelAdjustmentToast";
// Escape while an adjustment panel is expanded.
inline constexpr const char* collapseAdjustments = "korvanelCollapseAdjustments";
// Exposure and temperature steps from the keyboard; slider drags, steps and resets.
inline constexpr const char* activity = "korvanelAdjustmentActivity";

void postActivity();
}  // namespace AdjustmentNotifications
