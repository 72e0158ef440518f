#pragma once

#include <QRect>
#include <QSize>
#include <optional>

// Size arithmetic of the main window, kept free of widgets so it can be checked headless.
namespace ShellLayout {

inline constexpr double folderBrowserMinWidth = 120;
inline constexpr double folderBrowserMaxWidth = 560;
inline constexpr double folderBrowserCollapsedWidth = 36;
inline constexpr double folderBrowserDefaultWidth = 250;
inline constexpr double dividerMinRatio = 0.1;
inline constexpr double dividerMaxRatio = 0.55;
inline constexpr double dividerMinStep = 0.008;

// Which screen the window shows.
enum class RootScreen { startup, tethering, fullscreen, browsing };
RootScreen rootScreen(bool tetheringMode, bool viewerMode, bool hasPhotos, bool isLoading, bool showFullscreen);

// Content of the browsing column under toolbar row 2.
enum class BrowsingContent { loading, filmstrip, split };
BrowsingContent browsingContent(bool isLoading, bool filmstripLayout);

// Content of the preview column of the split (and of the filmstrip's preview area).
enum class PreviewContent { multiGrid, preview, placeholder };
PreviewContent previewContent(int selectedCount, bool hasFocusedPhoto, bool filmstripLayout);

// Width of the folder pane: clamped while expanded, the narrow strip while collapsed.
double folderPaneWidth(bool expanded, double committedWidth);
// Width the pane will take when a strip drag by `translation` ends.
double folderResizePreview(double startWidth, double translation);

// Grid column of the split: max(300, min(0.7 W, W * ratio)).
double gridColumnWidth(double availableWidth, double hSplitRatio);
// Multi-selection grid: max(150, min(H - 120, H * ratio)).
double multiGridHeight(double availableHeight, double vSplitRatio);
// New divider ratio after a drag, or nothing when the change is below the step worth applying.
std::optional<double> dividerRatio(double availableWidth, double hSplitRatio, double translation);

// Toolbar row 2: the left part's maximum width, max(W * ratio, 300).
double row2LeftMaxWidth(double rowWidth, double hSplitRatio);

// Inline progress of toolbar row 1: width of the fill over an 80-point track.
double compactProgressFill(int done, int total, double trackWidth = 80);
// Loading view: fill width over a 300-point track.
double loadingFillWidth(double progress, double trackWidth = 300);

// Fullscreen filmstrip: positions [first, last] around the current cell; empty when n == 0.
struct CellWindow {
    int first = 0;
    int last = -1;
    bool isEmpty() const { return last < first; }
};
CellWindow filmstripWindow(int count, int current);

// Dual viewer: 1200 x 800 centred on the chosen screen's frame.
QRect dualViewerFrame(const QRect& screenFrame);

// Default main-window size: 95 % of the available area, or 1368 x 855 with no screen.
QSize defaultWindowSize(const std::optional<QSize>& availableArea);

} // namespace ShellLayout
