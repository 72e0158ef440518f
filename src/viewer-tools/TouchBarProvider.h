#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PhotoStore;

// The culling bar of a touch strip above the keyboard: the focused photo's thumbnail, five star
// buttons, the space pick and previous / next. No Linux desktop has such a strip, so this stays a
// model the window keeps but never draws: its identifiers, each item's state and the four actions
// on the store. A bar shows the store as it was when it was made.
class TouchBarProvider {
public:
    static constexpr const char* customizationIdentifier = "com.korvanel.touchbar";
    static constexpr const char* photoThumbnail = "com.korvanel.touchbar.thumbnail";
    static constexpr const char* starRating = "com.korvanel.touchbar.starRating";
    static constexpr const char* navigation = "com.korvanel.touchbar.navigation";
    static constexpr const char* spacePick = "com.korvanel.touchbar.spacePick";

    struct Bar {
        QString customizationIdentifier;
    };

    struct Button {
        QString symbol;
        QString action;  // "starRatingTapped:", "navigatePrevious", "navigateNext", "toggleSpacePick"
        int tag = 0;
        QString tint;    // "", "yellow" or "red"
    };

    // The thumbnail item's picture: the symbol until an image is in.
    struct Thumbnail {
        QString symbol = QStringLiteral("photo");
        QImage image;
    };

    struct Item {
        QString identifier;
        QList<Button> buttons;                  // stars, navigation, pick
        std::shared_ptr<Thumbnail> thumbnail;   // thumbnail item only; filled later when loading
    };

    void setStore(PhotoStore* store) { store_ = store; }
    Bar makeTouchBar() const;
    // The item for one of the four identifiers; nothing for any other.
    std::optional<Item> makeItem(const QString& identifier) const;

    void starRatingTapped(int tag);
    void navigatePrevious();
    void navigateNext();
    void toggleSpacePick();

private:
    Item makeThumbnailItem() const;
    Item makeStarRatingItem() const;
    Item makeNavigationItem() const;
    Item makeSpacePickItem() const;

    QPointer<PhotoStore> store_;
};
