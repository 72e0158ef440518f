#include "store/StoreSettings.h"

#include "platform/UserDefaults.h"

namespace StoreSettings {

bool autoOpensLastFolder(const UserDefaults& defaults) {
    return !defaults.contains(QStringLiteral("autoOpenLastFolder")) || defaults.boolValue(QStringLiteral("autoOpenLastFolder"));
}

}  // namespace StoreSettings
