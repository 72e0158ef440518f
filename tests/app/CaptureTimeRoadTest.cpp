// A capture time is shown as the camera's clock wrote it, whatever zone this computer is in: the
// sidebar, the information overlay and the names a batch rename makes from it; the offset the
// camera wrote beside it changes nothing.
#include "ComposedApp.h"
#include "RealInput.h"
#include "app/SheetRegistry.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <ctime>

namespace {

// This process's zone for the life of the object.
class Zone {
public:
    explicit Zone(const char* tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~Zone() {
        if (had_) qputenv("TZ", old_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

void writePhoto(const QString& path, const char* taken, const char* offset) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(120, 80);
    spec.meta.dateTimeOriginal = QString::fromLatin1(taken);
    spec.meta.exif.insert(QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QString::fromLatin1(offset));
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
}

}  // namespace

TEST(CaptureTimeRoad, TheCamerasOwnClockIsShown) {
    const Zone utc("UTC");
    QTemporaryDir dir;
    // Seoul at 07:30 is the evening before in UTC: still shown as 07:30.
    writePhoto(dir.filePath(QStringLiteral("SEOUL.JPG")), "2024:05:01 07:30:00", "+09:00");
    writePhoto(dir.filePath(QStringLiteral("LONDON.JPG")), "2024:05:01 00:00:00", "+00:00");
    ComposedApp app(dir.path(), 2, QSize(1440, 900));

    const int seoul = QFileInfo(app.shown(0).jpgURL).fileName() == QStringLiteral("SEOUL.JPG") ? 0 : 1;
    app.clickThumbnail(seoul);
    ASSERT_EQ(QFileInfo(app.store().selectedPhoto()->jpgURL).fileName(), QStringLiteral("SEOUL.JPG"));
    ASSERT_TRUE(app.openSidebar());
    // Read in the background ("…" until then), and shortened in the middle while the sidebar opens.
    const auto taken = [&] { return app.sidebarValue(QStringLiteral("촬영일시")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken().isEmpty() && !taken().contains(QStringLiteral("…")); }, 10000))
        << taken().toStdString();
    EXPECT_EQ(taken(), QStringLiteral("2024.05.01 07:30:00"));

    ASSERT_NE(app.preview(), nullptr);
    app.press(Qt::Key_I);  // the information box
    ASSERT_TRUE(app.store().showMetadataOverlay());
    const auto dated = [&] {
        return app.preview()->metadataLines().filter(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d "))).value(0);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dated().isEmpty(); }, 10000)) << app.preview()->metadataLines().join('|').toStdString();
    EXPECT_EQ(dated(), QStringLiteral("2024-05-01 07:30:00"));

    // "이름 변경 (1장)" from the photo's menu opens on both listed photos; with the date preset,
    // each takes its camera's date.
    ThumbnailCollectionView* grid = app.grid();
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(grid->viewport(), grid->itemViewportRect(app.rowOfShown(seoul)).center(),
                                                 QStringLiteral("이름 변경 (1장)")));
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr; }, 10000));
    auto* presets = sheet->findChild<QToolButton*>(QStringLiteral("presetMenu"));
    ASSERT_NE(presets, nullptr);
    ASSERT_TRUE(RealInput::chooseFromMenuOpenedBy([&] { QTest::mouseClick(presets, Qt::LeftButton); }, QStringLiteral("날짜 + 번호")));
    QList<QLabel*> renamed;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (renamed = sheet->findChildren<QLabel*>(QStringLiteral("previewRenamed"))).size() == 2; }, 5000));
    for (QLabel* line : renamed) EXPECT_TRUE(line->text().startsWith(QStringLiteral("20240501_"))) << line->text().toStdString();
    sheet->reject();
}
