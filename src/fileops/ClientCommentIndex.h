#pragma once

class PhotoStore;

// The client's comments of each photo as one text, for the preview to show.
namespace ClientCommentIndex {

// Rebuilds the store's clientComments: photo id -> its comments joined with " / "; photos
// without comments have no entry. Main thread; called once a client's selection is applied.
void buildClientComments(PhotoStore& store);

}  // namespace ClientCommentIndex
