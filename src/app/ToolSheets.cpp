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
#include "viewer-tools/SlideshowView.h"
#include "input/KeyBindings.h"

namespace ToolSheets {

namespace {

// The "?" sheet: the most used keys, by section, each named by its row of the key table.
struct HelpRow {
    const char* binding;
    const char* description;
};
struct HelpSection {
    const char* title;
    QList<HelpRow> rows;
};
const QList<HelpSection> kHelpLeft{
    {"탐색", {{"navigate", "사진 이동"}, {"navigateRange", "범위 선택"}, {"navigateToggle", "개별 선택"}}},
    {"선별", {{"rating", "별점 매기기"}, {"ratingClear", "별점 제거"}, {"spacePick", "스페이스 셀렉"}, {"gSelect", "G셀렉 (Drive)"}}},
};
const QList<HelpSection> kHelpRight{
    {"보기", {{"histogram", "히스토그램"}, {"zoom", "확대 / 축소"}, {"zoomFit", "화면 맞춤"}, {"compare", "비교 모드"}}},
    {"파일", {{"openFolder", "폴더 열기"}, {"export", "내보내기"}, {"undo", "실행 취소"}, {"help", "단축키 도움말"}}},
};

// A row's keys as they stand now. The plus and minus keys read after their modifier ("Ctrl + /
// Ctrl -"), where the table's "Ctrl + = / -" would blur the joining "+" with the key.
QString helpKeys(const KeyBindings::Binding& row) {
    QStringList chords;
    for (const KeyBindings::Key& key : row.keys) {
        const KeyBindings::Chord chord = KeyBindings::effectiveChord(key);
        const bool plus = chord.key == Qt::Key_Equal || chord.key == Qt::Key_Plus;
        if (!chord.modifiers || !(plus || chord.key == Qt::Key_Minus)) return KeyBindings::keyText(row);
        // "Ctrl + =" less its key and the joining " + ": the modifiers alone.
        const QString name = KeyBindings::chordText(KeyBindings::Chord{chord.key, chord.position, {}, chord.text});
        const QString modifiers = KeyBindings::chordText(chord).chopped(name.size() + 3);
        chords << modifiers + (plus ? QStringLiteral(" +") : QStringLiteral(" -"));
    }
    return chords.join(QStringLiteral(" / "));
}

QList<ShortcutHelpView::Section> helpColumn(const QList<HelpSection>& sections) {
    QList<ShortcutHelpView::Section> out;
    for (const HelpSection& section : sections) {
        ShortcutHelpView::Shortcuts rows;
        for (const HelpRow& row : section.rows)
            if (const KeyBindings::Binding* binding = KeyBindings::find(QString::fromLatin1(row.binding)))
                rows.append({helpKeys(*binding), QString::fromUtf8(row.description)});
        out.append({QString::fromUtf8(section.title), rows});
    }
    return out;
}

}  // namespace

void install(SheetRegistry& sheets, PhotoStore& store) {
    PhotoStore* s = &store;
    sheets.setFactory(QStringLiteral("showMetadataEditor"),
                      [s](QWidget* parent) -> QDialog* { return new MetadataEditorSheet(*s, parent); });
    sheets.setFactory(QStringLiteral("showShortcutHelp"), [](QWidget* parent) -> QDialog* {
        return new ShortcutHelpView(helpColumn(kHelpLeft), helpColumn(kHelpRight), parent);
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
