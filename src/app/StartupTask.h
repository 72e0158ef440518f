#pragma once

#include "app/ShellActions.h"

class UserDefaults;

// Work done once the main window's content is first shown.
namespace StartupTask {

inline constexpr const char* thumbCacheVersionKey = "thumbCacheVersion";
inline constexpr const char* thumbCacheVersionTag = "v8.9.4-cr3-portrait-fix";

// Empties the disk thumbnail cache and stores the tag when the stored tag is missing or different.
// Returns true when the cache was emptied. The composition calls it before any thumbnail is made.
bool checkThumbnailCacheVersion(UserDefaults& defaults, const std::function<void()>& clearDiskCache);

// Log the machine, start the background update check and the performance log, in this order.
void run(UserDefaults& defaults, const ShellActions& actions);

// Defaults written at every start.
void writeLaunchDefaults(UserDefaults& defaults);

// The toolkit's own Korean texts (file choosers, standard buttons); false when they are missing.
bool installToolkitTranslations();

} // namespace StartupTask
