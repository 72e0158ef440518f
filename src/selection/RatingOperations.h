#pragma once

#include "model/ColorLabel.h"

#include <QHash>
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

// Gives each of `ids` rated below 2 one star (higher ratings stay): one undo step, one save
// request. Returns how many photos changed.
int starMatchedPhotos(PhotoStore& store, const QSet<QUuid>& ids);

// Marks a tool decided for many photos at once: what is set changes, what is unset stays.
struct Mark {
    std::optional<int> rating;
    std::optional<ColorLabel> label;
};
// Writes `marks` as one change of the list with one undo step named `action` (restoring every
// changed rating and label) and one save request; photos whose marks already match, folder rows
// and ids no longer listed are passed over. No ledger row: the photographer did not decide these.
// Returns the ids that changed.
QSet<QUuid> applyMarks(PhotoStore& store, const QString& action, const QHash<QUuid, Mark>& marks);

// The culling keys of the browsing views: a mark goes to the selection when it holds two or more
// photos, else to the focused photo; `focusOnly` (a view showing one photo) marks the focused
// photo alone. Returns true when `key` is one of them (Space toggles five stars, 0-5 rate, 6-9
// label red, yellow, green, blue).
bool applyCullingKey(PhotoStore& store, int key, bool focusOnly = false);

// Position of the focus (else of a selected photo) among the visible photos.
std::optional<int> captureSelectionAnchorIndex(PhotoStore& store);
// Drops hidden ids from the selection; when nothing selected stays visible, focuses the photo now
// standing at the anchor (or resets filters that leave nothing to show).
void advanceSelectionAfterMutation(PhotoStore& store, std::optional<int> anchor);

} // namespace RatingOperations
