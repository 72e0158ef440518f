#include "fileops/ClientCommentIndex.h"

#include "store/PhotoStore.h"

namespace ClientCommentIndex {

void buildClientComments(PhotoStore& store) {
    QHash<QUuid, QString> comments;
    for (const PhotoItem& photo : store.photos.get())
        if (!photo.clientComments.isEmpty()) comments.insert(photo.id, photo.clientComments.join(QStringLiteral(" / ")));
    store.clientComments = comments;
}

}  // namespace ClientCommentIndex
