#include "fileops/ClientCommentIndex.h"

#include "store/PhotoStore.h"

#include <gtest/gtest.h>

TEST(ClientCommentIndex, CommentsJoinedPerPhoto) {
    PhotoStore store;
    PhotoItem two, one, none;
    two.jpgURL = "/s/a.jpg";
    two.clientComments = {"A", "B"};
    one.jpgURL = "/s/b.jpg";
    one.clientComments = {"밝게 보정 부탁드려요"};
    none.jpgURL = "/s/c.jpg";
    store.photos = QList<PhotoItem>{two, one, none};
    ClientCommentIndex::buildClientComments(store);
    const QHash<QUuid, QString> expected{{two.id, "A / B"}, {one.id, "밝게 보정 부탁드려요"}};
    EXPECT_EQ(store.clientComments(), expected);

    // Comments that went away leave the index on the next build.
    store.photos = QList<PhotoItem>{none};
    ClientCommentIndex::buildClientComments(store);
    EXPECT_TRUE(store.clientComments().isEmpty());
}
