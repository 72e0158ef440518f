#include "fileops/PhotoRemoval.h"

#include "platform/Trash.h"
#include "selection/CullingUndo.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"
#include "support/RecordingFolderLoading.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>

namespace {

class PhotoRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.services.folderLoading = &loading;
        fx.make().folderURL = fx.folderPath();
        hooks.purgePreviews = [this](const QString& url) { purged << url; };
        hooks.playDeleteSound = [this] { ++sounds; };
        hooks.syncFolderWatcherSilently = [this] { ++watcherSyncs; };
    }

    PhotoStore& store() { return *fx.store; }
    QString shoot(const QString& name) const { return fx.folderPath() + QLatin1Char('/') + name; }
    QString file(const QString& path, const QByteArray& bytes) {
        EXPECT_TRUE(Fixtures::writeText(path, bytes));
        return path;
    }
    // A photo whose files exist: "<name>.JPG", and with `raw` also "<name>.CR2" and "<name>.xmp".
    PhotoItem photoOnDisk(const QString& name, bool raw = false) {
        PhotoItem p = fx.photo(name + QStringLiteral(".JPG"));
        file(p.jpgURL, name.toUtf8() + "-jpg");
        if (raw) {
            p.rawURL = file(shoot(name + QStringLiteral(".CR2")), name.toUtf8() + "-raw");
            file(shoot(name + QStringLiteral(".xmp")), "<x:xmpmeta/>");
        }
        return p;
    }
    void show(const QList<PhotoItem>& list, const QUuid& focus) {
        store().photos = list;
        store().selectedPhotoID = focus;
        store().selectedPhotoIDs = QSet<QUuid>{focus};
    }
    QList<QUuid> listedIDs() {
        QList<QUuid> ids;
        for (const PhotoItem& p : store().photos.get()) ids << p.id;
        return ids;
    }
    void undo() { CullingUndo::undo(store()); }

    SelectionFixture fx;
    RecordingFolderLoading loading;
    PhotoRemoval::Hooks hooks;
    QStringList purged;
    int sounds = 0;
    int watcherSyncs = 0;
};

TEST_F(PhotoRemovalTest, ListRemovalMovesFocusToNeighbourAndUndoes) {
    struct Case {
        const char* what;
        int focus;               // index into the list below
        QList<int> removed;
        std::optional<int> newFocus;
    };
    // Folder row, then photos 1..4.
    const QList<Case> cases{
        {"focused photo in the middle: the next one", 2, {2}, 3},
        {"next ones removed too: the first one left after", 1, {1, 2}, 3},
        {"last photos: the nearest earlier one", 4, {3, 4}, 2},
        {"focus kept out of the removal still moves on", 1, {3}, 2},
        {"every photo: the folder row the list begins with", 1, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<PhotoItem> list{fx.folderRow(QStringLiteral("sub"))};
        for (int i = 1; i <= 4; ++i) list << photoOnDisk(QStringLiteral("P%1").arg(i));
        show(list, list.at(c.focus).id);
        store().undoStack.clear();
        QSet<QUuid> ids;
        for (int i : c.removed) ids.insert(list.at(i).id);
        store().photosToRemove = ids;
        const int sound = sounds;

        PhotoRemoval::removeSelectedFromList(store(), hooks);

        EXPECT_TRUE(store().photosToRemove->isEmpty());
        EXPECT_EQ(sounds, sound + 1);
        EXPECT_EQ(store().photos->size(), list.size() - c.removed.size());
        if (c.newFocus) {
            ASSERT_TRUE(store().selectedPhotoID->has_value());
            EXPECT_EQ(*store().selectedPhotoID.get(), list.at(*c.newFocus).id);
            EXPECT_EQ(store().selectedPhotoIDs.get(), QSet<QUuid>{list.at(*c.newFocus).id});
        } else {
            EXPECT_FALSE(store().selectedPhotoID->has_value());
            EXPECT_TRUE(store().selectedPhotoIDs->isEmpty());
        }
        for (int i : c.removed) EXPECT_TRUE(QFileInfo::exists(list.at(i).jpgURL));  // files stay

        ASSERT_EQ(store().undoStack.size(), 1);
        EXPECT_EQ(store().undoStack.last().action, QStringLiteral("목록 제거"));
        EXPECT_EQ(store().undoStack.last().photoIDs, ids);
        undo();
        QList<QUuid> original;
        for (const PhotoItem& p : list) original << p.id;
        EXPECT_EQ(listedIDs(), original);
    }
}

TEST_F(PhotoRemovalTest, EmptyListLeavesNoFocus) {
    const PhotoItem only = photoOnDisk(QStringLiteral("ONLY"));
    show({only}, only.id);
    PhotoRemoval::removeFromList(store(), {only.id}, hooks);
    EXPECT_TRUE(store().photos->isEmpty());
    EXPECT_FALSE(store().selectedPhotoID->has_value());
    EXPECT_TRUE(store().selectedPhotoIDs->isEmpty());
}

TEST_F(PhotoRemovalTest, TrashOfPairWithSidecarUndoesInOneStep) {
    const PhotoItem pair = photoOnDisk(QStringLiteral("IMG_1"), true);
    const PhotoItem stays = photoOnDisk(QStringLiteral("IMG_2"));
    show({pair, stays}, pair.id);
    const QStringList names{QStringLiteral("IMG_1.JPG"), QStringLiteral("IMG_1.CR2"), QStringLiteral("IMG_1.xmp")};

    const PhotoRemoval::TrashOutcome out = PhotoRemoval::deleteOriginalFiles(store(), {pair.id}, hooks);

    EXPECT_EQ(out.deleted, 1);
    EXPECT_EQ(out.failed, 0);
    ASSERT_EQ(out.moves.size(), 3);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(out.moves.at(i).sourceURL, shoot(names.at(i)));
        EXPECT_FALSE(QFileInfo::exists(shoot(names.at(i)))) << names.at(i).toStdString();
        EXPECT_TRUE(QFileInfo::exists(out.moves.at(i).destURL));
        EXPECT_FALSE(Trash::infoPathFor(out.moves.at(i).destURL).isEmpty());
    }
    EXPECT_EQ(listedIDs(), QList<QUuid>{stays.id});
    EXPECT_EQ(*store().selectedPhotoID.get(), stays.id);
    EXPECT_EQ(purged, (QStringList{pair.jpgURL, *pair.rawURL}));
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(watcherSyncs, 1);
    EXPECT_TRUE(store().toastMessage->isEmpty());
    ASSERT_EQ(store().undoStack.size(), 1);
    EXPECT_EQ(store().undoStack.last().action, QStringLiteral("파일 삭제"));
    EXPECT_EQ(store().undoStack.last().fileMoves, out.moves);

    undo();
    for (const QString& name : names) EXPECT_TRUE(QFileInfo::exists(shoot(name))) << name.toStdString();
    for (const FileMove& m : out.moves) {
        EXPECT_FALSE(QFileInfo::exists(m.destURL));
        EXPECT_FALSE(QFileInfo::exists(Trash::infoPathFor(m.destURL)));
    }
    EXPECT_EQ(Fixtures::readBytes(*pair.rawURL), "IMG_1-raw");
    EXPECT_EQ(listedIDs(), (QList<QUuid>{pair.id, stays.id}));
    EXPECT_TRUE(store().undoStack.isEmpty());
}

TEST_F(PhotoRemovalTest, FilesThatCannotBeTrashedStayListed) {
    struct Case {
        const char* what;
        QString refuse;      // file name the Trash refuses
        bool jpgMissing;     // the JPEG is already gone from disk
        bool listed;
        int deleted;
        int failed;
        QString undoAction;  // empty: no undo record
    };
    const QList<Case> cases{
        {"main file refused: nothing moves", QStringLiteral("A.JPG"), false, true, 0, 1, {}},
        {"partner refused: the main file comes back", QStringLiteral("A.CR2"), false, true, 0, 1, {}},
        {"sidecar refused: the photo still goes", QStringLiteral("A.xmp"), false, false, 1, 0,
         QStringLiteral("파일 삭제")},
        {"main file already gone: counts as deleted", QString(), true, false, 1, 0, QStringLiteral("파일 삭제")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PhotoItem pair = photoOnDisk(QStringLiteral("A"), true);
        const PhotoItem other = photoOnDisk(QStringLiteral("B"));
        if (c.jpgMissing) QFile::remove(pair.jpgURL);
        show({pair, other}, pair.id);
        store().undoStack.clear();
        store().toastMessage = QString();
        PhotoRemoval::Hooks h = hooks;
        h.moveToTrash = [&](const QString& path, QString* error) -> std::optional<QString> {
            if (QFileInfo(path).fileName() == c.refuse) {
                *error = QStringLiteral("refused");
                return std::nullopt;
            }
            return Trash::moveToTrash(path, error);
        };

        const PhotoRemoval::TrashOutcome out = PhotoRemoval::deleteOriginalFiles(store(), {pair.id}, h);

        EXPECT_EQ(out.deleted, c.deleted);
        EXPECT_EQ(out.failed, c.failed);
        EXPECT_EQ(listedIDs().contains(pair.id), c.listed);
        if (c.listed) {
            EXPECT_EQ(Fixtures::readBytes(pair.jpgURL), "A-jpg");
            EXPECT_EQ(Fixtures::readBytes(*pair.rawURL), "A-raw");
            EXPECT_TRUE(QFileInfo::exists(shoot(QStringLiteral("A.xmp"))));
            EXPECT_EQ(store().toastMessage.get(),
                      QStringLiteral("0장 휴지통으로 이동, 1개 파일 이동 실패 (목록에 남김)\n") + c.refuse + QStringLiteral(" — refused"));
        }
        EXPECT_EQ(store().undoStack.isEmpty() ? QString() : store().undoStack.last().action, c.undoAction);
        if (!c.undoAction.isEmpty()) {
            undo();  // whatever went to the Trash comes back with the entry
            EXPECT_TRUE(listedIDs().contains(pair.id) || c.jpgMissing);
            EXPECT_EQ(Fixtures::readBytes(*pair.rawURL), "A-raw");
        }
        QFile::remove(pair.jpgURL);
        QFile::remove(*pair.rawURL);
        QFile::remove(shoot(QStringLiteral("A.xmp")));
    }
}

TEST_F(PhotoRemovalTest, SidecarStillReadByAnotherListedPhotoStays) {
    const PhotoItem jpg = photoOnDisk(QStringLiteral("S"));
    PhotoItem raw = fx.photo(QStringLiteral("S.CR2"));
    file(raw.jpgURL, "S-raw");
    const QString sidecar = file(shoot(QStringLiteral("S.xmp")), "<x:xmpmeta/>");
    show({jpg, raw}, jpg.id);

    const PhotoRemoval::TrashOutcome out = PhotoRemoval::deleteOriginalFiles(store(), {jpg.id}, hooks);
    EXPECT_EQ(out.moves.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(jpg.jpgURL));
    EXPECT_TRUE(QFileInfo::exists(sidecar));
    EXPECT_EQ(listedIDs(), QList<QUuid>{raw.id});
}

TEST_F(PhotoRemovalTest, FoldersGoToTrashButNeverTheParentRow) {
    const PhotoItem parent = fx.parentRow();
    PhotoItem sub = fx.folderRow(QStringLiteral("sub"));
    QDir().mkpath(sub.jpgURL);
    file(sub.jpgURL + QStringLiteral("/inside.JPG"), "x");
    const PhotoItem photo = photoOnDisk(QStringLiteral("C"));
    show({parent, sub, photo}, photo.id);

    EXPECT_EQ(PhotoRemoval::deleteFolders(store(), {parent.id, sub.id, photo.id}, hooks), 1);
    EXPECT_FALSE(QFileInfo::exists(sub.jpgURL));
    EXPECT_TRUE(QFileInfo::exists(parent.jpgURL));
    EXPECT_TRUE(QFileInfo::exists(photo.jpgURL));
    EXPECT_EQ(loading.loads, QStringList{fx.folderPath()});
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(watcherSyncs, 1);
    EXPECT_TRUE(store().undoStack.isEmpty());

    // Nothing trashed: no sound, no reload, and the failure is told.
    PhotoItem gone = fx.folderRow(QStringLiteral("gone"));
    show({parent, gone}, gone.id);
    EXPECT_EQ(PhotoRemoval::deleteFolders(store(), {gone.id}, hooks), 0);
    EXPECT_EQ(loading.loads.size(), 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("폴더 1개를 휴지통으로 옮기지 못했습니다\ngone — 파일이나 폴더가 없습니다"));
}

}  // namespace
