#pragma once

class MainWindow;
class PhotoStore;
struct ShellActions;

// The client selection in the running application: the client menu's upload entry, the setup
// sheet raised by the service, and the upload progress bar.
namespace ClientSelectWiring {

void fillActions(ShellActions& actions);
void install(MainWindow& window);

}  // namespace ClientSelectWiring
