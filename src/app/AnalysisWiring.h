#pragma once

class MainWindow;
class PhotoStore;
struct ShellActions;

// The quality analysis and the AI classification in the running application: the shell's AI
// actions, the analysis options and custom prompt sheets, and their progress panels.
namespace AnalysisWiring {

// Store-level hooks; called once the store exists, before the window is made.
void fillActions(PhotoStore& store, ShellActions& actions);
// The window's sheets and panels.
void install(PhotoStore& store, MainWindow& window);

}  // namespace AnalysisWiring
