// A photo whose bytes cannot all be read, as on a memory card with a bad block: the shipped
// application, run with the card's fault preloaded, reached with the arrow key.
#include "AppProcess.h"
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

// Reading failed partway through such a photo, and Qt's reader, which the decode then fell back
// on, took the failure for the end of the file: the photo was shown grey below the bad block with
// no word of damage. It now shows what could be read with the damage notice; the photo after it
// shows itself, with none.
TEST(UnreadableBytes, APhotoACardCannotReadWholeSaysItIsDamaged) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(1600, 1200);
    spec.content = Fixtures::Content::noise;
    const QStringList names{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002_BADBLOCK.JPG"),
                            QStringLiteral("IMG_0003.JPG")};
    for (const QString& name : names) {
        ++spec.seed;
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(name), spec));
    }
    AppProcess app;
    QProcessEnvironment& env = app.environment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVANEL_READ_FAULT));
    // A build with AddressSanitizer lets the fault come ahead of its runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    app.rememberFolder(dir.path(), AppProcess::sortedByName());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForFolder(dir.path(), 3, [](const QJsonObject& s) {
        return !s.value(QStringLiteral("focus")).toString().isEmpty();
    }));
    const auto shown = [&](const QString& name) {
        QJsonObject last;
        const bool settled = app.waitForState([&](const QJsonObject& s) {
            last = s;
            return s.value(QStringLiteral("preview")).toString() == name &&
                   !s.value(QStringLiteral("previewLoading")).toBool() &&
                   (name != names[1] || !s.value(QStringLiteral("notice")).toString().isEmpty());
        }, 30000);
        EXPECT_TRUE(settled) << name.toStdString() << ": " << last.value(QStringLiteral("preview")).toString().toStdString()
                             << " " << last.value(QStringLiteral("notice")).toString().toStdString();
        return last.value(QStringLiteral("notice")).toString();
    };
    EXPECT_EQ(shown(names[0]), QString());
    app.command("key Right");
    EXPECT_EQ(shown(names[1]), BrokenFiles::damageNotice());
    app.command("key Right");
    EXPECT_EQ(shown(names[2]), QString());
}
