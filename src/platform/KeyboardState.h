#pragma once

#include <QtGlobal>

#include <optional>

namespace KeyboardState {

// Whether the key with this native scan code (an X key code) is held down on the display the
// application runs on right now; nothing when the platform cannot say. A held key's auto-repeat
// sends a release before each repeat, and the key stays down through it.
std::optional<bool> isKeyDown(quint32 nativeScanCode);

} // namespace KeyboardState
