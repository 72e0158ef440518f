#pragma once

class UserDefaults;

namespace StoreSettings {

// "시작 시 마지막 폴더 자동 열기" (on while never set): whether the last folder comes back by itself.
bool autoOpensLastFolder(const UserDefaults& defaults);

}  // namespace StoreSettings
