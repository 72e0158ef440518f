#pragma once

#include <QString>

#include <functional>

class UserDefaults;

// Notices the desktop shows when long work ends (an export, an analysis), over the freedesktop
// notification service on the session bus. Every notice of the application goes through `show`,
// which shows nothing while the user has switched them off ("showNotifications", Bool, default
// true). Main thread.
namespace DesktopNotifications {

inline constexpr const char* enabledKey = "showNotifications";

// Whether notices are switched on in `defaults` (missing: on).
bool enabled(const UserDefaults& defaults);

// Shows a notice when they are switched on in the standard defaults; false when switched off.
// The notice is handed to the session bus off the main thread (nothing shows without a
// notification service there).
bool show(const QString& title, const QString& body);

// Delivers a notice (title, body); true when sent. Tests replace it; an empty one puts the
// session-bus delivery back.
using Sender = std::function<bool(const QString& title, const QString& body)>;
void setSenderForTesting(Sender sender);

}  // namespace DesktopNotifications
