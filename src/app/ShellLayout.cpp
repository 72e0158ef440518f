#include "app/ShellLayout.h"

#include <algorithm>
#include <cmath>

namespace ShellLayout {

RootScreen rootScreen(bool tetheringMode, bool viewerMode, bool hasPhotos, bool isLoading, bool showFullscreen) {
    if (tetheringMode)
        return RootScreen::tethering;
    if (viewerMode || hasPhotos || isLoading)
        return showFullscreen ? RootScreen::fullscreen : RootScreen::browsing;
    return RootScreen::startup;
}

BrowsingContent browsingContent(bool isLoading, bool filmstripLayout) {
    if (isLoading)
        return BrowsingContent::loading;
    return filmstripLayout ? BrowsingContent::filmstrip : BrowsingContent::split;
}

PreviewContent previewContent(int selectedCount, bool hasFocusedPhoto, bool filmstripLayout) {
    if (!filmstripLayout && selectedCount >= 2)
        return PreviewContent::multiGrid;
    return hasFocusedPhoto ? PreviewContent::preview : PreviewContent::placeholder;
}

double folderPaneWidth(bool expanded, double committedWidth) {
    if (!expanded)
        return folderBrowserCollapsedWidth;
    return std::clamp(committedWidth, folderBrowserMinWidth, folderBrowserMaxWidth);
}

double folderResizePreview(double startWidth, double translation) {
    return std::clamp(startWidth + translation, folderBrowserMinWidth, folderBrowserMaxWidth);
}

double gridColumnWidth(double availableWidth, double hSplitRatio) {
    return std::max(300.0, std::min(0.7 * availableWidth, availableWidth * hSplitRatio));
}

double multiGridHeight(double availableHeight, double vSplitRatio) {
    return std::max(150.0, std::min(availableHeight - 120.0, availableHeight * vSplitRatio));
}

std::optional<double> dividerRatio(double availableWidth, double hSplitRatio, double translation) {
    if (!(availableWidth > 0))
        return std::nullopt;
    const double ratio =
        std::clamp((availableWidth * hSplitRatio + translation) / availableWidth, dividerMinRatio, dividerMaxRatio);
    if (std::abs(ratio - hSplitRatio) < dividerMinStep)
        return std::nullopt;
    return ratio;
}

double row2LeftMaxWidth(double rowWidth, double hSplitRatio) {
    return std::max(rowWidth * hSplitRatio, 300.0);
}

double compactProgressFill(int done, int total, double trackWidth) {
    if (total < 1)
        return 0;
    return trackWidth * double(done) / double(total);
}

double loadingFillWidth(double progress, double trackWidth) {
    if (!std::isfinite(progress))
        return 0;
    return progress * trackWidth;
}

CellWindow filmstripWindow(int count, int current) {
    if (count <= 0)
        return {};
    return {std::max(0, current - 3), std::min(current + 3, count - 1)};
}

QRect dualViewerFrame(const QRect& screenFrame) {
    return QRect(screenFrame.x() + screenFrame.width() / 2 - 600, screenFrame.y() + screenFrame.height() / 2 - 400,
                 1200, 800);
}

QSize defaultWindowSize(const std::optional<QSize>& availableArea) {
    if (!availableArea || availableArea->isEmpty())
        return QSize(1368, 855);
    return QSize(int(availableArea->width() * 0.95), int(availableArea->height() * 0.95));
}

} // namespace ShellLayout
