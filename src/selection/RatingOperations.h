#pragma once

#include "model/ColorLabel.h"
#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class PhotoStore;

// The culling marks: star rating, colour label and space pick, on one photo or on the selection.
// Each records an undo entry first, changes the photos, asks for the debounced save and writes one
// ledger row per changed photo; rating and label changes keep the focus on a visible photo when a
// filter hides the changed one. Folder rows and the parent row are never marked, nor a photo that
// another program moved or deleted while it is still listed: that one is left out, the user is
// told, and the folder is read again at once. Main thread.
namespace RatingOperations {

// Setting the rating or label a photo already has clears it. The id is taken by value: one read
// from the list would not outlive the list's change.
void setRating(PhotoStore& store, int rating, QUuid id);
void setRatingForSelected(PhotoStore& store, int rating);
void setColorLabel(PhotoStore& store, ColorLabel label, QUuid id);
void setColorLabelForSelected(PhotoStore& store, ColorLabel label);
void toggleSpacePick(PhotoStore& store, QUuid id);
void toggleSpacePickForSelected(PhotoStore& store);
// Inverts the G-Select mark of each of `ids` on its own, so a mixed set stays mixed; one undo
// step for all of them. Only the flag changes: no upload starts.
void toggleGSelect(PhotoStore& store, const QSet<QUuid>& ids);

// Marks a tool decided for many photos at once (an automatic pass or an import): what is set
// changes, what is unset stays.
struct Mark {
    std::optional<int> rating;
    std::optional<ColorLabel> label;
    std::optional<bool> pick;
    std::optional<bool> gSelect;
};

// What becomes of the marks a photo already has where a tool's marks differ: `keep` fills only
// the empty ones (no rating, no label, no pick), `replace` writes every mark as the tool decided.
enum class Existing { keep, replace };

// The photos whose marks `marks` would replace: a rating, label, pick or G-Select the photo has
// that a mark would change. Marks that only fill an empty one are not counted.
QSet<QUuid> marksReplaced(const PhotoStore& store, const QHash<QUuid, Mark>& marks);

// Writes `marks` as one change of the list with one undo step named `action` (restoring every
// changed mark) and one save request; photos whose marks already match, folder rows, ids no
// longer listed and photos whose files another program took away are passed over. No ledger row:
// the photographer did not decide these. Returns the ids that changed.
QSet<QUuid> applyMarks(PhotoStore& store, const QString& action, const QHash<QUuid, Mark>& marks,
                       Existing existing = Existing::keep);

// What a tool's outcome adds when `kept` photos kept the photographer's own marks (empty for 0).
QString keptMarksNote(int kept);

// How a tool's marks (kept where the photographer made some, Existing::keep) meet the
// photographer's own: of the photos the tool marks that have a mark already, how many its marks
// leave as they are and how many get an empty one filled. Read before the marks are applied.
struct OwnMarksMet {
    int whole = 0;
    int filled = 0;
};
OwnMarksMet ownMarksMet(const PhotoStore& store, const QHash<QUuid, Mark>& marks);
// What a tool's outcome adds to say so (empty when no photo had marks).
QString ownMarksNote(const OwnMarksMet& met);

// Gives each of `ids` that has no rating one star (rated photos keep theirs): one undo step, one
// save request, no ledger row. Returns how many photos changed.
int starMatchedPhotos(PhotoStore& store, const QSet<QUuid>& ids);

// The culling keys of the browsing views: a mark goes to the selection when it holds two or more
// photos, else to the focused photo; `focusOnly` (a view showing one photo) marks the focused
// photo alone. Returns true when `key` is one of them (Space toggles five stars, 0-5 rate, 6-9
// label red, yellow, green, blue).
bool applyCullingKey(PhotoStore& store, int key, bool focusOnly = false);

// The visible photos before a change and the place of the focus (else of a selected photo) there.
struct SelectionAnchor {
    QList<PhotoItem> visible;
    int at = -1;
};
SelectionAnchor captureSelectionAnchorIndex(PhotoStore& store);
// Drops hidden ids from the selection; when nothing selected stays visible, focuses the first
// photo after the anchor that is still shown (else the nearest before it), or resets filters that
// leave nothing to show.
void advanceSelectionAfterMutation(PhotoStore& store, const SelectionAnchor& anchor);

} // namespace RatingOperations
