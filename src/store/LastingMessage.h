#pragma once

#include <QString>

class PhotoStore;

// The window's message banner (the store's toast) holding a message until the person closes it:
// a failure and its reason, which must not go before it is read. A short toast shown meanwhile
// passes over it, and the kept message comes back when that toast goes. Main thread.
namespace LastingMessage {

void show(PhotoStore& store, const QString& message);
// Closes the kept message (the banner's close mark).
void dismiss(PhotoStore& store);
// Whether the banner now shows a kept message.
bool isShown(PhotoStore& store);

}  // namespace LastingMessage
