#include "input/PhotoContextMenuView.h"

#include "input/FileClipboard.h"
#include "input/FindSimilar.h"
#include "input/InputFixture.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QAction* find(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = find(a->menu(), text)) return inner;
    }
    return nullptr;
}

QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(PhotoContextMenuView, ActsOnTheSelectionItBelongsTo) {
    InputFixture fx;
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0});
    fx.store->updatePhoto(ids[0], [](PhotoItem& p) { p.colorLabel = ColorLabel::red; });
    fx.select({ids[0], ids[1], ids[2], ids[3], ids[4]}, ids[0]);
    QGuiApplication::clipboard()->setText(QStringLiteral("text only"));

    PhotoContextMenuView menu(*fx.store, fx.at(ids[0]), {});
    ASSERT_TRUE(find(&menu, QStringLiteral("내보내기 (5장)")));
    EXPECT_FALSE(find(&menu, QStringLiteral("붙여넣기  Ctrl+V"))->isEnabled());
    EXPECT_TRUE(find(&menu, QStringLiteral("빨강 (6)"))->isChecked());
    EXPECT_FALSE(find(&menu, QStringLiteral("이 사진과 비슷한 사진 찾기")));

    find(&menu, QStringLiteral("★★★"))->trigger();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fx.at(ids[i]).rating, 3);
    EXPECT_EQ(fx.at(ids[5]).rating, 0);

    find(&menu, QStringLiteral("라벨 해제"))->trigger();
    EXPECT_EQ(fx.at(ids[0]).colorLabel, ColorLabel::none);

    find(&menu, QStringLiteral("파일명 복사"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 5);

    find(&menu, QStringLiteral("목록에서 제거"))->trigger();
    EXPECT_EQ(fx.store->photosToRemove->size(), 5);
    EXPECT_TRUE(fx.store->showDeleteConfirm.get());

    // Another photo outside the selection: the menu counts it alone; paste sees files now.
    FileClipboard::cutSelection(*fx.store);
    PhotoContextMenuView lone(*fx.store, fx.at(ids[5]), {});
    EXPECT_TRUE(find(&lone, QStringLiteral("내보내기 (1장)")));
    EXPECT_TRUE(find(&lone, QStringLiteral("붙여넣기  Ctrl+V"))->isEnabled());
}

// Every command reaches its hook with the targets; open-with only ever opens the clicked file.
TEST(PhotoContextMenuView, CommandsReachTheirHooks) {
    InputFixture fx;
    const QList<QUuid> ids = fx.load({0, 0, 0});
    fx.store->updatePhoto(ids[0], [&](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
    fx.select({ids[0], ids[1]}, ids[0]);
    FindSimilar::setAvailability([] { return true; });

    QStringList calls;
    QSet<QUuid> seen;
    std::optional<QString> typedName = QStringLiteral("  Picks ");
    PhotoContextMenuView::Hooks h;
    h.askFolderName = [&] { return typedName; };
    h.moveToFolder = [&](PhotoStore&, const QStringList& files, const QString& dest) {
        calls << QStringLiteral("move %1 %2").arg(files.size()).arg(QDir(fx.folder()).relativeFilePath(dest));
    };
    h.rotate = [&](PhotoStore&, const QSet<QUuid>& t, int d) {
        seen = t;
        calls << QStringLiteral("rotate %1").arg(d);
    };
    h.moveToTrash = [&](PhotoStore&, const QSet<QUuid>& t) {
        seen = t;
        calls << QStringLiteral("trash");
    };
    h.reveal = [&](const QString& f) { calls << QStringLiteral("reveal ") + QDir(fx.folder()).relativeFilePath(f); };
    h.openDefault = [&](const QString& f) { calls << QStringLiteral("default ") + QDir(fx.folder()).relativeFilePath(f); };
    OpenWith::Application viewer;
    viewer.name = QStringLiteral("Viewer");
    viewer.exec = {QStringLiteral("/bin/true")};
    h.applications = [&](const QString&) { return QList<OpenWith::Application>{viewer}; };
    h.openWith = [&](const OpenWith::Application& app, const QString& f) {
        calls << app.name + QLatin1Char(' ') + QDir(fx.folder()).relativeFilePath(f);
    };
    h.chooseApplication = [] { return std::optional<QString>(QStringLiteral("/bin/true")); };

    PhotoContextMenuView menu(*fx.store, fx.at(ids[1]), h);
    FindSimilar::setAvailability({});
    const QStringList top = texts(&menu);
    ASSERT_GE(top.size(), 3);
    EXPECT_EQ(top.mid(0, 3), (QStringList{"이 사진과 비슷한 사진 찾기", "-", "복사  Ctrl+C"}));
    QMenu* openWith = find(&menu, QStringLiteral("연결 프로그램으로 열기"))->menu();
    emit openWith->aboutToShow();  // the applications are listed when the submenu opens
    EXPECT_EQ(texts(openWith),
              (QStringList{"기본 앱으로 열기", "-", "Viewer", "-", "기타 프로그램 선택..."}));

    find(&menu, QStringLiteral("새 폴더로 이동"))->trigger();
    EXPECT_TRUE(QFileInfo(QDir(fx.folder()).filePath(QStringLiteral("Picks"))).isDir());
    typedName = QStringLiteral("../out");
    find(&menu, QStringLiteral("새 폴더로 이동"))->trigger();
    typedName = std::nullopt;  // cancelled
    find(&menu, QStringLiteral("새 폴더로 이동"))->trigger();
    EXPECT_FALSE(QFileInfo::exists(fx.dir.filePath(QStringLiteral("out"))));

    find(&menu, QStringLiteral("270° (반시계 90°)"))->trigger();
    EXPECT_EQ(seen, (QSet<QUuid>{ids[0], ids[1]}));
    find(&menu, QStringLiteral("휴지통으로 이동"))->trigger();
    find(&menu, QStringLiteral("파일 관리자에서 보기"))->trigger();
    find(&menu, QStringLiteral("기본 앱으로 열기"))->trigger();
    find(&menu, QStringLiteral("Viewer"))->trigger();
    find(&menu, QStringLiteral("기타 프로그램 선택..."))->trigger();
    EXPECT_EQ(calls, (QStringList{"move 3 Picks", "rotate 270", "trash", "reveal B.JPG", "default B.JPG",
                                  "Viewer B.JPG", "true B.JPG"}));

    // The sheets of areas not in this menu are raised through the store's flags.
    find(&menu, QStringLiteral("메타데이터 편집 (2장)"))->trigger();
    EXPECT_EQ(fx.store->metadataEditorMode.get(), MetadataEditorMode::batch);
    EXPECT_TRUE(fx.store->showMetadataEditor.get());
    find(&menu, QStringLiteral("RAW → JPG 변환 (2장)"))->trigger();
    EXPECT_TRUE(fx.store->exportOpenAsRawConvert.get());
    EXPECT_TRUE(fx.store->showExportSheet.get());
    find(&menu, QStringLiteral("이름 변경 (2장)"))->trigger();
    EXPECT_TRUE(fx.store->showBatchRename.get());
}

TEST(PhotoContextMenuView, UnconnectedCommandsAreShownDisabled) {
    InputFixture fx;
    const QList<QUuid> ids = fx.load({0});
    PhotoContextMenuView menu(*fx.store, fx.at(ids[0]), {});
    for (const char* text : {"새 폴더로 이동", "90° 시계방향", "휴지통으로 이동", "파일 관리자에서 보기", "기타 프로그램 선택..."}) {
        QAction* a = find(&menu, QString::fromUtf8(text));
        ASSERT_TRUE(a) << text;
        EXPECT_FALSE(a->isEnabled()) << text;
    }
    EXPECT_EQ(texts(&menu).first(), QStringLiteral("복사  Ctrl+C"));

    std::unique_ptr<QInputDialog> dialog(PhotoContextMenuView::makeFolderNameDialog(nullptr));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("새 폴더로 이동"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("폴더 이름을 입력하세요"));
    EXPECT_EQ(dialog->okButtonText(), QStringLiteral("이동"));
    EXPECT_EQ(dialog->cancelButtonText(), QStringLiteral("취소"));
    ASSERT_TRUE(dialog->findChild<QLineEdit*>());
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->placeholderText(), QStringLiteral("새 폴더"));
    EXPECT_TRUE(dialog->textValue().isEmpty());
}

} // namespace
