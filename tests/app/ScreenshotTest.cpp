// Writes pictures of the main window into the build folder so its look can be checked by eye.
// Nothing is compared.
#include "ShellTestSupport.h"
#include "app/BrowsingView.h"
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

namespace {

QString shotDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget& w, const QString& name) {
    QTest::qWait(20);
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(shotDir() + QLatin1Char('/') + name));
}

ShellTest::Spec shootSpec() {
    ShellTest::Spec spec;
    spec.photos = 36;
    spec.folders = 3;
    spec.parentRow = true;
    for (int i = 0; i < spec.photos; ++i) {
        spec.ratings << (i % 7 == 0 ? 5 : i % 5 == 0 ? 3 : i % 3 == 0 ? 1 : 0);
        spec.labels << (i % 9 == 0 ? ColorLabel::red : i % 11 == 0 ? ColorLabel::green : ColorLabel::none);
    }
    return spec;
}

} // namespace

TEST(Screenshots, MainWindowAtTwoSizes) {
    for (const QSize size : {QSize(1440, 900), QSize(1024, 700)}) {
        PhotoStore store;
        MainWindow window(store);
        window.resize(size);
        window.show();
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        save(window, QStringLiteral("start-%1.png").arg(tag));

        ShellTest::fill(store, shootSpec(), QStringLiteral("/home/photographer/2026-12-13 wedding"));
        store.cachedFolderSizeText = QStringLiteral("72 MB");
        const QList<QUuid> ids = ShellTest::photoIDs(store);
        store.selectPhoto(ids[4], false, false);
        window.browsing()->setFolderBrowserExpanded(true);
        QTest::qWait(260);
        save(window, QStringLiteral("browsing-%1.png").arg(tag));

        store.selectedPhotoIDs = QSet<QUuid>{ids[0], ids[5], ids[7], ids[9]};
        store.ratingFilters = QSet<int>{5, 3};
        store.colorLabelFilters = QSet<ColorLabel>{ColorLabel::red};
        store.searchText = QStringLiteral("IMG");
        store.thumbsTotal = 36;
        store.thumbsLoaded = 12;
        store.conversionTotal = 20;
        store.conversionDone = 5;
        store.isRecursiveMode = true;
        store.bgExportLabel = QStringLiteral("붙여넣기");
        store.bgExportActive = true;
        store.bgExportTotal = 10;
        store.bgExportDone = 3;
        store.bgExportProgress = 0.3;
        store.fileMoveActive = true;
        store.fileMoveTotal = 8;
        store.fileMoveDone = 6;
        store.showToastMessage(QStringLiteral("별점 필터: 결과 없음 — 필터를 해제했습니다"));
        QTest::qWait(350);
        save(window, QStringLiteral("busy-%1.png").arg(tag));

        store.bgExportActive = false;
        store.fileMoveActive = false;
        store.batchUpdateFilters([&] {
            store.ratingFilters = QSet<int>();
            store.colorLabelFilters = QSet<ColorLabel>();
        });
        store.searchText = QString();
        store.isLoading = true;
        store.loadingStatus = QStringLiteral("사진 목록을 읽는 중... (1240/2900)");
        store.loadingProgress = 0.427;
        save(window, QStringLiteral("loading-%1.png").arg(tag));
        store.isLoading = false;

        store.selectPhoto(ids[6], false, false);
        store.setLayoutMode(LayoutMode::filmstrip);
        save(window, QStringLiteral("filmstrip-%1.png").arg(tag));
        store.setLayoutMode(LayoutMode::gridPreview);

        window.setShowFullscreen(true);
        save(window, QStringLiteral("fullscreen-%1.png").arg(tag));
        window.setShowFullscreen(false);

        store.isDarkMode = false;
        save(window, QStringLiteral("light-%1.png").arg(tag));
        store.isDarkMode = true;
    }
}
