#include "metadata/MetadataEditing.h"
#include "metadata/SidebarMetadataRows.h"
#include "store/PhotoStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimeZone>

namespace {

using M = XMPService::IPTCMetadata;
using Item = SidebarMetadataRows::Item;

PhotoItem photo(const QString& name) {
    return PhotoItem{.jpgURL = QStringLiteral("/shoot/") + name};
}

QList<QUuid> ids(const QList<PhotoItem>& list) {
    QList<QUuid> out;
    for (const PhotoItem& p : list) out << p.id;
    return out;
}

TEST(MetadataEditing, ModeFollowsTheRequestSelectionAndFocus) {
    PhotoStore store;
    const PhotoItem folder{.jpgURL = QStringLiteral("/shoot/sub"), .isFolder = true};
    const QList<PhotoItem> list{folder, photo("A.JPG"), photo("B.JPG"), photo("C.JPG")};
    store.photos = list;

    // Batch: selected photos in list order, folders left out, stale ids skipped.
    store.metadataEditorMode = MetadataEditorMode::batch;
    store.selectedPhotoIDs = QSet<QUuid>{list[3].id, list[0].id, list[1].id, QUuid::createUuid()};
    auto mode = MetadataEditing::resolveMode(store);
    EXPECT_TRUE(mode.batch);
    EXPECT_EQ(ids(mode.photos), (QList<QUuid>{list[1].id, list[3].id}));

    // Batch with only folders selected: the focused photo in single mode, else an empty batch.
    store.selectedPhotoID = list[2].id;
    store.selectedPhotoIDs = QSet<QUuid>{list[0].id};
    mode = MetadataEditing::resolveMode(store);
    EXPECT_FALSE(mode.batch);
    EXPECT_EQ(ids(mode.photos), QList<QUuid>{list[2].id});
    store.selectedPhotoID = std::nullopt;
    store.selectedPhotoIDs = QSet<QUuid>{list[0].id};
    mode = MetadataEditing::resolveMode(store);
    EXPECT_TRUE(mode.batch);
    EXPECT_TRUE(mode.photos.isEmpty());

    // Single: the focus, else an empty batch.
    store.metadataEditorMode = MetadataEditorMode::single;
    EXPECT_TRUE(MetadataEditing::resolveMode(store).batch);
    store.selectedPhotoID = list[1].id;
    EXPECT_EQ(ids(MetadataEditing::resolveMode(store).photos), QList<QUuid>{list[1].id});

    // The focus on a folder is no photo to edit: the one selected photo, else nothing.
    store.selectedPhotoID = list[0].id;
    store.selectedPhotoIDs = QSet<QUuid>{list[0].id, list[2].id};
    mode = MetadataEditing::resolveMode(store);
    EXPECT_FALSE(mode.batch);
    EXPECT_EQ(ids(mode.photos), QList<QUuid>{list[2].id});
    store.selectedPhotoIDs = QSet<QUuid>{list[0].id};
    mode = MetadataEditing::resolveMode(store);
    EXPECT_TRUE(mode.batch);
    EXPECT_TRUE(mode.photos.isEmpty());
}

TEST(MetadataEditing, PrefillKeepsSharedValuesOnly) {
    M a;
    a.title = "A";
    a.creator = "Kim";
    a.keywords = {"x", "y"};
    a.city = "Seoul";
    M b = a;
    b.title = "B";
    M c = a;
    c.keywords = {"y", "x"};
    const auto prefill = MetadataEditing::commonValues({a, b, c});
    EXPECT_EQ(prefill.values.creator, QStringLiteral("Kim"));
    EXPECT_EQ(prefill.values.city, QStringLiteral("Seoul"));
    EXPECT_TRUE(prefill.values.title.isEmpty());
    EXPECT_TRUE(prefill.values.keywords.isEmpty());
    EXPECT_EQ(prefill.differing, (QSet<QString>{"title", "keywords"}));

    // An unreadable photo counts as all-empty.
    const auto withMissing = MetadataEditing::commonValues({a, std::nullopt});
    EXPECT_TRUE(withMissing.differing.contains("creator"));
    EXPECT_TRUE(MetadataEditing::commonValues({}).differing.isEmpty());

    M file;
    file.title = "From file";
    PhotoItem entry = photo("A.JPG");
    entry.iptcTitle = "entry";
    entry.iptcCity = "Busan";
    MetadataEditing::fillFromEntry(file, entry);
    EXPECT_EQ(file.title, QStringLiteral("From file"));
    EXPECT_EQ(file.city, QStringLiteral("Busan"));
    EXPECT_TRUE(file.usageTerms.isEmpty());
}

TEST(MetadataEditing, MirrorWritesOnlyWrittenPhotosInOneAssignment) {
    PhotoStore store;
    QList<PhotoItem> list{photo("A.JPG"), photo("B.JPG")};
    list[1].iptcTitle = "keep";
    store.photos = list;
    int listChanges = 0;
    QObject::connect(&store, &PhotoStore::listChanged, [&] { ++listChanges; });
    M m;
    m.title = "T";
    m.city = "Jeju";
    m.keywords = {"k"};
    m.usageTerms = "not mirrored";
    MetadataEditing::mirror(store, {list[0].id, QUuid::createUuid()}, m, {"title", "keywords", "usageTerms"});
    const PhotoItem& a = store.photos()[0];
    EXPECT_EQ(a.iptcTitle, QStringLiteral("T"));
    EXPECT_EQ(a.keywords, QStringList{"k"});
    EXPECT_TRUE(a.iptcCity.isEmpty());        // its switch was off
    EXPECT_EQ(store.photos()[1].iptcTitle, QStringLiteral("keep"));  // not written
    EXPECT_LE(listChanges, 2);  // one list assignment and one invalidation, not one per field
}

// ---- the sidebar panel's rows ----

QStringList labels(const QList<Item>& items) {
    QStringList out;
    for (const Item& i : items)
        out << (i.kind == Item::Kind::divider ? QStringLiteral("-") : i.kind == Item::Kind::header ? QStringLiteral("#") : i.label);
    return out;
}

QString valueOf(const QList<Item>& items, const QString& label) {
    for (const Item& i : items)
        if (i.kind == Item::Kind::row && i.label == label) return i.value;
    return QStringLiteral("<none>");
}

TEST(SidebarMetadataRows, FormatsEveryValue) {
    ExifData e;
    e.cameraMake = "Canon";
    e.cameraModel = "";
    e.iso = 400;
    e.shutterSpeed = "1/250s";
    e.aperture = 2.0;
    e.focalLength = 84.6;
    e.exposureBias = 0.3;
    e.bitDepth = 14;
    e.dpiX = 72;
    e.dpiY = 300;
    e.latitude = -33.8688;
    e.longitude = 151.2093;
    e.imageWidth = 6000;
    e.imageHeight = 4000;
    e.dateTaken = QDateTime(QDate(2024, 5, 18), QTime(14, 3, 27));
    PhotoItem p = photo("IMG_1.JPG");
    p.jpgFileSize = 8'412'345;
    p.rating = 3;
    p.colorLabel = ColorLabel::blue;
    M iptc;
    iptc.description = "long caption";
    iptc.keywords = {"야외", "인물"};
    iptc.creator = "Kim";
    const auto items = SidebarMetadataRows::build(p, e, std::nullopt, iptc);
    EXPECT_EQ(labels(items), (QStringList{"#", "-", "제조사", "카메라", "-", "ISO", "셔터", "조리개", "초점거리", "노출보정", "-",
                                          "비트심도", "DPI", "-", "좌표", "-", "촬영일시", "-", "파일", "크기", "픽셀", "-",
                                          "별점", "라벨", "-", "설명", "키워드", "작가"}));
    EXPECT_EQ(items.first().value, QStringLiteral("IMG_1.JPG"));
    EXPECT_EQ(valueOf(items, "카메라"), QString());  // empty text still shows the row
    EXPECT_EQ(valueOf(items, "조리개"), QStringLiteral("f/2.0"));
    EXPECT_EQ(valueOf(items, "초점거리"), QStringLiteral("85mm"));
    EXPECT_EQ(valueOf(items, "노출보정"), QStringLiteral("+0.3 EV"));
    EXPECT_EQ(valueOf(items, "비트심도"), QStringLiteral("14bit"));
    EXPECT_EQ(valueOf(items, "DPI"), QStringLiteral("72 × 300"));
    EXPECT_EQ(valueOf(items, "좌표"), QStringLiteral("-33.86880, 151.20930"));
    EXPECT_EQ(valueOf(items, "촬영일시"), QStringLiteral("2024.05.18 14:03:27"));
    EXPECT_EQ(valueOf(items, "크기"), QStringLiteral("8.0 MB"));
    EXPECT_EQ(valueOf(items, "픽셀"), QStringLiteral("6000 × 4000"));
    EXPECT_EQ(valueOf(items, "별점"), QStringLiteral("★★★"));
    EXPECT_EQ(valueOf(items, "라벨"), QStringLiteral("파랑"));
    EXPECT_EQ(valueOf(items, "키워드"), QStringLiteral("야외, 인물"));
    for (const Item& i : items) EXPECT_EQ(i.multiline, i.label == "설명" || i.label == "키워드") << i.label.toStdString();
}

TEST(SidebarMetadataRows, EdgeRules) {
    const PhotoItem plainPhoto = photo("A.JPG");
    ExifData e;
    const auto rowsFor = [&](const ExifData& exif) { return labels(SidebarMetadataRows::build(plainPhoto, exif, std::nullopt, std::nullopt)); };

    e.exposureBias = 0.0;  // the exposure group's divider only
    EXPECT_EQ(rowsFor(e), (QStringList{"#", "-", "-", "-", "파일"}));
    e.exposureBias = 0.005;
    EXPECT_FALSE(rowsFor(e).contains("노출보정"));
    e.exposureBias = -2;
    EXPECT_EQ(valueOf(SidebarMetadataRows::build(plainPhoto, e, std::nullopt, std::nullopt), "노출보정"), QStringLiteral("-2.0 EV"));

    ExifData dpi;
    dpi.dpiX = 300;  // horizontal only: the picture group's divider without a row
    EXPECT_EQ(rowsFor(dpi), (QStringList{"#", "-", "-", "-", "파일"}));
    dpi.dpiY = 300;
    EXPECT_EQ(valueOf(SidebarMetadataRows::build(plainPhoto, dpi, std::nullopt, std::nullopt), "DPI"), QStringLiteral("300"));

    // A JPEG with its RAW: the RAW's record stands for the EXIF part, gaps included.
    PhotoItem pair{.jpgURL = QStringLiteral("/s/IMG_2.JPG"), .rawURL = QStringLiteral("/s/IMG_2.CR2")};
    pair.jpgFileSize = 3'000'000;
    pair.rawFileSize = 25'000'000;
    ExifData jpg;
    jpg.iso = 100;
    jpg.lensModel = "JPEG lens";
    ExifData raw;
    raw.iso = 200;
    auto items = SidebarMetadataRows::build(pair, jpg, raw, std::nullopt);
    EXPECT_EQ(items.first().value, QStringLiteral("IMG_2.CR2"));
    EXPECT_EQ(valueOf(items, "ISO"), QStringLiteral("200"));
    EXPECT_EQ(valueOf(items, "렌즈"), QStringLiteral("<none>"));
    EXPECT_EQ(valueOf(items, "파일"), QStringLiteral("JPG"));
    EXPECT_EQ(valueOf(items, "크기"), QStringLiteral("2.9 MB"));
    EXPECT_EQ(valueOf(items, "RAW"), QStringLiteral("23.8 MB"));
    items = SidebarMetadataRows::build(pair, jpg, std::nullopt, std::nullopt);
    EXPECT_EQ(valueOf(items, "ISO"), QStringLiteral("100"));

    // Only creator and copyright: no descriptive group. A photo without anything: header and file.
    M onlyRights;
    onlyRights.creator = "Kim";
    onlyRights.copyright = "©";
    EXPECT_EQ(labels(SidebarMetadataRows::build(plainPhoto, std::nullopt, std::nullopt, onlyRights)),
              (QStringList{"#", "-", "-", "파일"}));

    // A folder cell is a folder, whatever follows a point in its name.
    for (const bool parent : {false, true}) {
        PhotoItem folder{.jpgURL = QStringLiteral("/s/Trip.2024")};
        (parent ? folder.isParentFolder : folder.isFolder) = true;
        EXPECT_EQ(valueOf(SidebarMetadataRows::build(folder, std::nullopt, std::nullopt, std::nullopt), "파일"), QStringLiteral("폴더"));
    }
    PhotoItem rated = plainPhoto;
    rated.rating = 5;
    EXPECT_EQ(valueOf(SidebarMetadataRows::build(rated, std::nullopt, std::nullopt, std::nullopt), "별점"), QStringLiteral("★★★★★"));
}

}  // namespace

#include "metadata/ToolTheme.h"

namespace {

// Texts from files never turn into markup or shortcut letters.
TEST(ToolTheme, FileTextsStayPlain) {
    EXPECT_EQ(ToolTheme::plainToolTip(QStringLiteral("<b>A</b> & B")),
              QStringLiteral("<qt style=\"white-space:pre\">&lt;b&gt;A&lt;/b&gt; &amp; B</qt>"));
    EXPECT_TRUE(ToolTheme::plainToolTip(QString()).isEmpty());
    EXPECT_EQ(ToolTheme::plainButtonText(QStringLiteral("R&D")), QStringLiteral("R&&D"));
    QLabel* label = ToolTheme::text(QStringLiteral("<i>x</i>"), ToolTheme::font(11));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    delete label;
}

}  // namespace
