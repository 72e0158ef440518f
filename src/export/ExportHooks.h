#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// What the export area asks of the desktop and of other areas. The application fills these when
// it starts; tests replace them. An empty member falls back as noted.
struct ExportHooks {
    // A folder chosen in an open panel that selects folders only (new folders may be made);
    // nothing when the user cancelled. Empty: the desktop's folder dialog.
    std::function<std::optional<QString>(QWidget* parent, const QString& message)> chooseFolder;
    // Shows a folder in the file manager. Empty: nothing is opened.
    std::function<void(const QString& folder)> openFolder;
    // Opens exported files in the external photo editor chosen in the settings; nothing when they
    // were opened, else why not (shown in the export's toast). Empty: nothing is opened.
    std::function<std::optional<QString>(const QStringList& files)> openInEditor;
    // Develop adjustments of a photo (the adjustments area): whether the file has adjustments that
    // change anything, and the render of the adjusted picture into a JPEG file at `dest` with
    // `quality` 0...1. Until that area is connected every file counts as unadjusted.
    std::function<bool(const QString& path)> hasDevelopAdjustments;
    std::function<bool(const QString& source, const QString& dest, double quality)> renderToJPEG;

    static ExportHooks& shared();
};
