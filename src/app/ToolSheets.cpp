#include "app/ToolSheets.h"

#include "app/SheetRegistry.h"
#include "app/ShellSlots.h"
#include "metadata/MetadataEditorSheet.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"
#include "viewer-tools/CompareView.h"
#include "viewer-tools/HistogramOverlay.h"
#include "viewer-tools/MultiPreviewGrid.h"
#include "viewer-tools/PhotoMapView.h"
#include "viewer-tools/ShortcutHelpView.h"
#include "input/KeyBindings.h"
#include "viewer-tools/SlideshowView.h"

namespace ToolSheets {

void install(SheetRegistry& sheets, PhotoStore& store) {
    PhotoStore* s = &store;
    sheets.setFactory(QStringLiteral("showMetadataEditor"),
                      [s](QWidget* parent) -> QDialog* { return new MetadataEditorSheet(*s, parent); });
    sheets.setFactory(QStringLiteral("showShortcutHelp"), [](QWidget* parent) -> QDialog* {
        // Every row of the key table, as the keys stand now.
        QList<ShortcutHelpView::Section> sections;
        for (const auto& [title, lines] : KeyBindings::referenceSections()) {
            ShortcutHelpView::Shortcuts rows;
            for (const KeyBindings::Line& line : lines) rows.append({line.keys, line.label, line.when});
            sections.append({title, rows});
        }
        return new ShortcutHelpView(sections, parent);
    });
    sheets.setFactory(QStringLiteral("showCompare"), [s](QWidget* parent) -> QDialog* {
        return new CompareView(CompareLogic::initialPhotos(*s), *s, parent);
    });
    sheets.setFactory(QStringLiteral("showSlideshow"), [s](QWidget* parent) -> QDialog* {
        return new SlideshowView(s->filteredPhotos(), s->slideshowInterval(), parent);
    });
    sheets.setFactory(QStringLiteral("showMap"), [s](QWidget* parent) -> QDialog* { return new PhotoMapView(*s, parent); });
}

void fillViews(ShellSlots& views) {
    views.multiPreviewGrid = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return new MultiPreviewGrid(store, 9, parent);
    };
    PhotoPreviewView::setHistogramOverlayFactory(
        [](QWidget* parent) -> PreviewHistogramOverlay* { return new HistogramOverlay(parent); });
}

}  // namespace ToolSheets
