#pragma once

#include <memory>

class AppComposition;
class KeyCaptureView;
class MainWindow;
class PhotoStore;

// The application as it ships: the launch defaults, the toolkit's Korean texts, the composed parts,
// and the main window with its style and its culling keys. main() builds one, and so does every
// test and benchmark that drives the window, so the window they drive is the one people get.
class AppWindow {
public:
    AppWindow();
    // The window goes before the parts it was built on.
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    PhotoStore& store();
    // Shows the window at the size the settings ask for (as first opened, maximized, last size).
    void show();

    std::unique_ptr<AppComposition> parts;
    std::unique_ptr<MainWindow> window;
    // The culling keys (Ctrl+F and Ctrl+Return stay the window's own shortcuts).
    KeyCaptureView* keys = nullptr;
};
