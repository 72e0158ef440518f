#include "viewer-tools/TouchBarProvider.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

QStringList symbols(const TouchBarProvider::Item& item) {
    QStringList out;
    for (const auto& b : item.buttons) out << b.symbol + (b.tint.isEmpty() ? QString() : QStringLiteral("/") + b.tint);
    return out;
}

class TouchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.json")));
        StoreServices services;
        services.defaults = defaults.get();
        store = std::make_unique<PhotoStore>(services);
        QList<PhotoItem> list;
        for (int i = 0; i < 4; ++i) list << PhotoItem{.jpgURL = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i))};
        list[1].rating = 3;
        store->photos = list;
        ids.clear();
        for (const PhotoItem& p : list) ids << p.id;
        provider.setStore(store.get());
    }
    const PhotoItem& item(int i) { return store->photos()[store->idx(ids[i]).value()]; }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
    QList<QUuid> ids;
    TouchBarProvider provider;
};

TEST_F(TouchBarTest, BarLayoutAndIdentifiers) {
    const auto bar = provider.makeTouchBar();
    EXPECT_EQ(bar.customizationIdentifier, QStringLiteral("com.korvanel.touchbar"));
    EXPECT_FALSE(provider.makeItem(QStringLiteral("other")));
    EXPECT_EQ(symbols(*provider.makeItem(TouchBarProvider::navigation)), (QStringList{"chevron.left", "chevron.right"}));
}

TEST_F(TouchBarTest, ItemsShowTheFocusAndActionsReachTheStore) {
    // No focus: outlined stars, the plain pick symbol.
    EXPECT_EQ(symbols(*provider.makeItem(TouchBarProvider::starRating)), QStringList(5, QStringLiteral("star")));
    EXPECT_EQ(symbols(*provider.makeItem(TouchBarProvider::spacePick)), QStringList{"checkmark.circle"});
    provider.starRatingTapped(4);  // nothing to rate
    EXPECT_EQ(item(0).rating, 0);

    store->selectPhoto(ids[1], false, false);
    const auto stars = provider.makeItem(TouchBarProvider::starRating);
    EXPECT_EQ(symbols(*stars), (QStringList{"star.fill/yellow", "star.fill/yellow", "star.fill/yellow", "star", "star"}));
    EXPECT_EQ(stars->buttons[2].tag, 3);
    const auto thumb = provider.makeItem(TouchBarProvider::photoThumbnail);
    EXPECT_EQ(thumb->thumbnail->symbol, QStringLiteral("photo"));  // no file, no thumbnail

    provider.starRatingTapped(3);  // the same rating clears it
    EXPECT_EQ(item(1).rating, 0);
    store->selectPhoto(ids[1], false, false);
    provider.toggleSpacePick();
    EXPECT_TRUE(item(1).isSpacePicked);
    store->selectPhoto(ids[1], false, false);
    EXPECT_EQ(symbols(*provider.makeItem(TouchBarProvider::spacePick)), QStringList{"checkmark.circle.fill/red"});

    // Two selected: the selection is rated.
    store->selectedPhotoIDs = QSet<QUuid>{ids[2], ids[3]};
    provider.starRatingTapped(4);
    EXPECT_EQ(item(2).rating, 4);
    EXPECT_EQ(item(3).rating, 4);

    store->selectPhoto(ids[0], false, false);
    provider.navigateNext();
    EXPECT_EQ(store->selectedPhotoID(), ids[1]);
    provider.navigatePrevious();
    EXPECT_EQ(store->selectedPhotoID(), ids[0]);

    // A store that has gone leaves every action without effect.
    provider.setStore(nullptr);
    provider.navigateNext();
    EXPECT_EQ(store->selectedPhotoID(), ids[0]);
}

}  // namespace
