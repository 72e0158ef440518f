#pragma once

class MainWindow;
struct ShellActions;

// The client-selection views of the running application: the client's pen drawings over the
// preview, the session list and the proxy setup sheets of the client menu.
namespace ClientViewsWiring {

// The preview's pen overlay and the client menu's list and proxy entries.
void fillActions(ShellActions& actions);
// The session list and proxy setup sheets of the window.
void install(MainWindow& window);

}  // namespace ClientViewsWiring
