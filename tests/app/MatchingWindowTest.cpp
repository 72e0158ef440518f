// The matching window through the real window: a pasted name list stars its photos (one undo
// step), returned JPGs and messenger photos report how they matched, and RAW files of another
// folder are linked to the list.
#include "MatchingSupport.h"
#include "app/BrowsingView.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "learning/SelectionEventStore.h"
#include "matching/MatchingView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace MatchingTest;

namespace {

// Opened with the toolbar's matching button, as a person does.
MatchingView* openMatching(Window& w) {
    QAbstractButton* button = w.window.browsing()->row1()->matchingButton();
    if (!button->isVisible()) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    MatchingView* view = nullptr;
    waitFor([&] { return (view = qobject_cast<MatchingView*>(w.window.sheets().currentDialog())) != nullptr; });
    if (view) QTest::qWaitForWindowExposed(view);
    return view;
}

QPushButton* runButton(MatchingView* view) {
    for (QPushButton* b : view->findChildren<QPushButton*>("runButton"))
        if (b->isVisible()) return b;
    return nullptr;
}

QStringList visibleTexts(QWidget* root, const char* name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (l->isVisible()) out << l->text();
    return out;
}

// "Shoot" in `dir` with `photos` small JPEGs IMG_0001.JPG ...
QString makeShootMatchingWindow(const QTemporaryDir& dir, int photos) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = photos;
    spec.jpeg.size = QSize(32, 24);
    const QString folder = dir.filePath("Shoot");
    Fixtures::makeFolder(folder, spec);
    return folder;
}

// The widest empty band between one row of the shown panel and the next, top to bottom. A row
// counts as tall as its content needs: a row stretched past that shows the band inside itself.
int widestGapInPanel(MatchingView* view) {
    QWidget* panel = view->findChild<QStackedWidget*>()->currentWidget();
    QList<QRect> rows;
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) {
            const int needed = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
            rows.append(QRect(w->x(), w->y(), w->width(), std::min(w->height(), needed)));
        }
    std::sort(rows.begin(), rows.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    int widest = 0;
    for (int i = 1, bottom = rows.isEmpty() ? 0 : rows[0].bottom(); i < rows.size(); ++i) {
        widest = std::max(widest, rows[i].top() - bottom - 1);
        bottom = std::max(bottom, rows[i].bottom());
    }
    return widest;
}

// The selection ledger's rows about photos of `folder`: "kind|payload|file name".
QStringList ledgerRowsOf(const QString& folder) {
    SelectionEventStore::shared().flush();
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(SelectionEventStore::defaultPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT kind, IFNULL(payload, '-'), photo_path FROM events WHERE folder_path = ? ORDER BY id",
                               -1, &s, nullptr) == SQLITE_OK) {
            const QByteArray f = folder.toUtf8();
            sqlite3_bind_text(s, 1, f.constData(), int(f.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < 3; ++i) cols.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
                cols[2] = cols[2].section('/', -1);
                out.append(cols.join('|'));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

int ratingOf(PhotoStore& store, const QString& name) {
    for (const PhotoItem& p : store.photos())
        if (QFileInfo(p.jpgURL).fileName() == name) return p.rating;
    return -1;
}

}  // namespace

TEST(MatchingWindow, PastedNamesStarTheirPhotosAndOneUndoTakesThemBack) {
    QTemporaryDir dir;
    const QString folder = makeShootMatchingWindow(dir, 6);

    Window w;
    ASSERT_TRUE(w.open(folder));
    for (const PhotoItem& p : w.store().photos())
        if (p.jpgURL.endsWith("IMG_0003.JPG")) w.store().updatePhoto(p.id, [](PhotoItem& q) { q.rating = 3; });
    MatchingView* view = openMatching(w);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedMode(), MatchingView::MatchMode::filename);
    EXPECT_FALSE(runButton(view)->isEnabled());  // nothing typed yet

    auto* editor = view->findChild<QPlainTextEdit*>("filenameEditor");
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("IMG_0001.JPG, img_0003.cr3; \"IMG_0005\""));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("DSC_9999"));
    // Parsed in the background.
    ASSERT_TRUE(waitFor([&] { return text(view, "detectedCount") == QStringLiteral("4개 감지됨"); }))
        << text(view, "detectedCount").toStdString();
    runButton(view)->click();
    ASSERT_TRUE(waitFor([&] { return view->resultMessage().has_value(); }));
    EXPECT_EQ(*view->resultMessage(), QStringLiteral("매칭된 3장에 ★1 별점을 적용했습니다."));
    EXPECT_EQ(text(view, "matchedCount"), "3");
    EXPECT_EQ(text(view, "unmatchedCount"), "1");
    EXPECT_EQ(view->unmatchedList(), QStringList{"DSC_9999"});
    shoot(view, "matching-filename");
    EXPECT_EQ(ratingOf(w.store(), "IMG_0001.JPG"), 1);
    EXPECT_EQ(ratingOf(w.store(), "IMG_0003.JPG"), 3);  // 2 stars or more stay
    EXPECT_EQ(ratingOf(w.store(), "IMG_0005.JPG"), 1);
    EXPECT_EQ(ratingOf(w.store(), "IMG_0002.JPG"), 0);
    // The client chose these, not the photographer: the taste ledger learns nothing from them.
    EXPECT_EQ(ledgerRowsOf(folder), QStringList{});

    // 21 names nobody has: 20 rows and "... 외 1개".
    QStringList many;
    for (int i = 0; i < 21; ++i) many << QStringLiteral("ZZZ_%1").arg(i);
    editor->setPlainText(many.join('\n'));
    runButton(view)->click();
    ASSERT_TRUE(waitFor([&] { return view->unmatchedCount() == 21; }));
    // The second result replaces the first on screen: one count of each, the new ones (new
    // widgets show one turn after they are added).
    waitFor([&] { return !visibleTexts(view, "unmatchedCount").isEmpty(); });
    EXPECT_EQ(visibleTexts(view, "matchedCount"), QStringList{"0"});
    EXPECT_EQ(visibleTexts(view, "unmatchedCount"), QStringList{"21"});
    EXPECT_EQ(view->findChildren<QLabel*>("unmatchedRow").size(), 20);
    EXPECT_EQ(text(view, "moreUnmatched"), QStringLiteral("... 외 1개"));

    // Closed with its button; Ctrl+Z in the browser takes the stars back in one step.
    view->findChild<QAbstractButton*>("closeButton")->click();
    ASSERT_TRUE(waitFor([&] { return w.window.sheets().currentDialog() == nullptr; }));
    EXPECT_FALSE(w.store().showMatchingSheet());
    w.keys->setFocus();
    QTest::keyClick(w.keys, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ratingOf(w.store(), "IMG_0001.JPG"), 0);
    EXPECT_EQ(ratingOf(w.store(), "IMG_0005.JPG"), 0);
    EXPECT_EQ(ratingOf(w.store(), "IMG_0003.JPG"), 3);
    // A star the photographer gives is a ledger row, one per selected photo.
    QStringList given;
    for (const PhotoItem& p : w.store().photos())
        if (w.store().selectedPhotoIDs->contains(p.id)) given.append("rated|2|" + QFileInfo(p.jpgURL).fileName());
    ASSERT_FALSE(given.isEmpty());
    QTest::keyClick(w.keys, Qt::Key_2);
    QStringList rows = ledgerRowsOf(folder);
    rows.sort();
    given.sort();
    EXPECT_EQ(rows, given);
}

TEST(MatchingWindow, FolderModesReportHowTheyMatched) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    // Two scenes apart enough for the picture hash; the rest are small grey files.
    auto scene = [](int variant) {
        QImage img(320, 240, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 320, 240);
        g.setColorAt(0, QColor(230, 220, 200));
        g.setColorAt(1, QColor(120, 130, 160));
        p.fillRect(img.rect(), g);
        p.fillRect(variant == 0 ? QRect(20, 20, 120, 200) : QRect(180, 40, 120, 120), QColor(20, 30, 40));
        return img;
    };
    ASSERT_TRUE(Fixtures::writeText(folder + "/IMG_0001.JPG", Fixtures::encodeJpeg(scene(0), 90)));
    ASSERT_TRUE(Fixtures::writeText(folder + "/IMG_0002.JPG", Fixtures::encodeJpeg(scene(1), 90)));
    for (const char* n : {"IMG_0003.JPG", "DSC_0777.JPG", "beach.JPG"})
        ASSERT_TRUE(Fixtures::writeJpeg(folder + "/" + n, Fixtures::JpegSpec{.size = QSize(32, 24)}));
    // Returned JPGs: exact, with a copy number, another prefix, a typo, and a stranger.
    for (const char* n : {"img_0001.jpg", "IMG_0002 (1).jpg", "kakao_0777.jpg", "beahc.jpg", "zz.jpg"})
        ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("returned/") + n), "x"));
    // Messenger copies: smaller and recompressed.
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("messenger/a.jpg"), Fixtures::encodeJpeg(scene(0).scaled(160, 120), 60)));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("messenger/b.jpg"), Fixtures::encodeJpeg(scene(1).scaled(160, 120), 60)));
    for (const char* n : {"broken.jpg", "cut.jpg"}) ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("messenger/") + n), "x"));
    // Files for the JPG+RAW mode: one RAW links; OTHER (a JPG and a RAW: one name) is not in the
    // list; Extras is, as a folder, so its RAW is no stranger.
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("raws/IMG_0003.CR3"), "raw!"));
    for (const char* n : {"OTHER.CR3", "OTHER.JPG", "Extras.CR3"})
        ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("raws/") + n), "raw"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Extras"));

    Window w;
    ASSERT_TRUE(w.open(folder));
    MatchingView* view = openMatching(w);
    ASSERT_NE(view, nullptr);

    view->findChild<QWidget*>("modePicker")->findChildren<QAbstractButton*>()[1]->click();
    EXPECT_EQ(view->selectedMode(), MatchingView::MatchMode::jpgReturn);
    // A panel shorter than the file-name panel keeps its rows together at the top (once laid out).
    waitFor([&] { return widestGapInPanel(view) <= 16; });
    EXPECT_LE(widestGapInPanel(view), 16);
    runButton(view)->click();
    ASSERT_TRUE(choose("matchingFolderPanel", dir.filePath("returned")));
    ASSERT_TRUE(waitFor([&] { return view->resultMessage().has_value(); }));
    EXPECT_EQ(*view->resultMessage(), QStringLiteral("정확:1 유사:2 번호:1 — ★1 별점 적용됨"));
    EXPECT_EQ(view->unmatchedList(), QStringList{"zz.jpg"});
    EXPECT_EQ(ratingOf(w.store(), "beach.JPG"), 1);

    view->findChild<QWidget*>("modePicker")->findChildren<QAbstractButton*>()[3]->click();
    EXPECT_EQ(view->selectedMode(), MatchingView::MatchMode::aiSimilarity);
    const QList<QLabel*> labels = view->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* l) {
        return l->isVisible() && l->text() == QStringLiteral("카톡/메신저로 받은 사진 폴더를 선택하세요");
    }));
    waitFor([&] { return widestGapInPanel(view) <= 16; });
    EXPECT_LE(widestGapInPanel(view), 16);
    runButton(view)->click();
    QFileDialog* messengerPanel = panel("matchingFolderPanel");
    ASSERT_NE(messengerPanel, nullptr);
    EXPECT_EQ(messengerPanel->windowTitle(), QStringLiteral("클라이언트 사진 폴더 선택"));
    EXPECT_EQ(messengerPanel->labelText(QFileDialog::LookIn), QStringLiteral("카톡/메신저로 받은 사진이 있는 폴더를 선택하세요"));
    ASSERT_TRUE(choose("matchingFolderPanel", dir.filePath("messenger")));
    ASSERT_TRUE(waitFor([&] { return view->resultMessage()->startsWith(QStringLiteral("평균 유사도: ")); }));
    EXPECT_EQ(view->matchedCount(), 2) << view->resultMessage()->toStdString();
    EXPECT_TRUE(view->resultMessage()->endsWith(QStringLiteral("% — ★1 별점 적용됨")));
    // The unmatched names stand one under the other, not spread over the list's height.
    ASSERT_TRUE(waitFor([&] { return visibleTexts(view, "unmatchedRow").size() == 2; }));
    QList<QLabel*> unmatched = view->findChildren<QLabel*>("unmatchedRow");
    unmatched.removeIf([](QLabel* l) { return !l->isVisible(); });
    EXPECT_LE(std::abs(unmatched[1]->y() - unmatched[0]->y()), unmatched[0]->sizeHint().height() + 4);
    shoot(view, "matching-similarity");

    view->setMode(MatchingView::MatchMode::jpgRawMatch);
    EXPECT_EQ(text(view, "currentFolder"), QStringLiteral("현재 폴더: Shoot"));
    runButton(view)->click();
    ASSERT_TRUE(choose("matchingFolderPanel", dir.filePath("raws")));
    ASSERT_TRUE(waitFor([&] { return view->resultMessage()->startsWith(QStringLiteral("매칭 완료")); }));
    EXPECT_EQ(*view->resultMessage(), QStringLiteral("매칭 완료: 1개 연결됨 (폴더: raws, 총 3개 파일)"));
    EXPECT_EQ(view->unmatchedList(), QStringList{"OTHER"});
    for (const PhotoItem& p : w.store().photos())
        if (p.jpgURL.endsWith("IMG_0003.JPG")) {
            EXPECT_EQ(p.rawURL, dir.filePath("raws/IMG_0003.CR3"));
            EXPECT_EQ(p.rawFileSize, 4);
        }

    // A result that arrives after another folder was opened is not applied.
    view->setMode(MatchingView::MatchMode::jpgReturn);
    view->runFolderMatch(MatchingView::MatchMode::jpgReturn, dir.filePath("returned"));
    w.store().folderURL = dir.filePath("elsewhere");
    ASSERT_TRUE(waitFor([&] { return !view->isProcessing(); }));
    EXPECT_EQ(*view->resultMessage(), QStringLiteral("다른 폴더가 열려 매칭 결과를 적용하지 않았습니다."));
}

// Client lists that cannot be name lists are refused with the reason, and the editor keeps its
// text; a long list is read, filled in and parsed whole, and the run matches it (what of that stays
// on the main thread is measured by the matching benchmark).
TEST(MatchingWindow, ListFilesAreRefusedWithAReasonAndALongListIsParsedWhole) {
    QTemporaryDir dir;
    const QString folder = makeShootMatchingWindow(dir, 3);
    Window w;
    ASSERT_TRUE(w.open(folder));
    MatchingView* view = openMatching(w);
    ASSERT_NE(view, nullptr);
    auto* editor = view->findChild<QPlainTextEdit*>("filenameEditor");
    editor->setPlainText("IMG_0001");
    QPushButton* load = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("파일에서 불러오기")) load = b;
    ASSERT_NE(load, nullptr);

    struct Case {
        const char* file;
        QByteArray bytes;
        QString reason;
    };
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); i += 7) binary[i] = char(i);
    const QList<Case> cases{
        {"one-line.txt", QByteArray(8 << 20, 'a'), QStringLiteral("한 줄이 너무 깁니다 (한 줄에 100,000자까지) — 파일명 목록이 아닌 것 같습니다")},
        {"photo.txt", binary, QStringLiteral("텍스트 파일이 아닙니다 (바이너리 내용)")},
        {"broken.csv", QByteArray("IMG_0001\n\xFF\xFF\xFF\n"), QStringLiteral("글자를 읽을 수 없습니다 (UTF-8도 CP949도 아닙니다)")},
        {"huge.txt", QByteArray(17 << 20, '\n'), QStringLiteral("목록이 너무 큽니다 (16 MB까지 읽습니다)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(Fixtures::writeText(path, c.bytes));
        load->click();
        QFileDialog* listPanel = panel("listFilePanel");
        ASSERT_NE(listPanel, nullptr);
        EXPECT_EQ(listPanel->nameFilters(), QStringList{QStringLiteral("텍스트 (*.txt *.text *.csv)")});
        ASSERT_TRUE(choose("listFilePanel", path));
        EXPECT_TRUE(waitFor([&] { return view->listRefusal() == c.reason; })) << view->listRefusal().toStdString();
        EXPECT_EQ(text(view, "listNotice"), c.reason);
        EXPECT_EQ(editor->toPlainText(), "IMG_0001");
    }

    // 300,000 names: filled in and parsed in the background, once for this one change.
    QByteArray names;
    for (int i = 0; i < 300000; ++i) names += QByteArray("IMG_") + QByteArray::number(i) + ".JPG\n";
    const QString listPath = dir.filePath("selects.txt");
    ASSERT_TRUE(Fixtures::writeText(listPath, names));
    ASSERT_TRUE(waitFor([&] { return text(view, "detectedCount") == QStringLiteral("1개 감지됨"); }));
    load->click();
    ASSERT_TRUE(choose("listFilePanel", listPath));
    ASSERT_TRUE(waitFor([&] { return text(view, "detectedCount") == QStringLiteral("300000개 감지됨"); }, 60000))
        << text(view, "detectedCount").toStdString();
    EXPECT_EQ(editor->document()->blockCount(), 300001);  // the whole list is in the editor
    EXPECT_TRUE(view->listRefusal().isEmpty());
    EXPECT_FALSE(view->findChild<QLabel*>("listNotice")->isVisible());
    // The run takes the names already parsed.
    runButton(view)->click();
    ASSERT_TRUE(waitFor([&] { return view->resultMessage().has_value(); }, 60000));
    EXPECT_EQ(view->matchedCount(), 3);
    EXPECT_EQ(text(view, "unmatchedCount"), "299997");
}
