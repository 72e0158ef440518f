#include "platform/KeyboardState.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace KeyboardState {

std::optional<bool> isKeyDown(quint32 nativeScanCode) {
    if (!qGuiApp || nativeScanCode == 0 || nativeScanCode > 255) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply) return std::nullopt;
    const bool down = (reply->keys[nativeScanCode / 8] >> (nativeScanCode % 8)) & 1;
    std::free(reply);
    return down;
}

} // namespace KeyboardState
