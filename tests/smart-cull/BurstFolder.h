#pragma once

// A shoot of bursts made from Debian's sample photographs: each scene is shot a few times with the
// frame moved by a percent or two and the exposure nudged, its frames a second apart; optionally a
// badly blurred frame ends a burst, and a long pause splits the shoot into two time groups. Each
// file is dated as on the camera's card: modified when it was taken.
#include "platform/ImageIO.h"
#include "support/Fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace BurstFolder {

struct Spec {
    int scenes = 6;
    int frames = 3;
    bool blurryFrame = true;            // one more frame of the first scene, out of focus
    int pauseBeforeScene = -1;          // a 20-minute pause before this scene (-1: none)
    QSize size{600, 400};
    QDateTime start{QDate(2024, 6, 1), QTime(10, 0)};
};

inline QStringList sceneFiles() {
    const QString d = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");
    return {d + "astronaut.png", d + "chelsea.png", d + "coffee.png", d + "rocket.jpg", d + "motorcycle_left.png",
            d + "retina.jpg"};
}

inline QImage frame(const QImage& scene, QSize size, int shiftPercent, int brighten) {
    const QImage base = scene.scaled(size * 1.06, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out = base.copy(base.width() * shiftPercent / 100, base.height() * shiftPercent / 100, size.width(),
                           size.height())
                     .convertToFormat(QImage::Format_RGB32);
    if (brighten) {
        QPainter p(&out);
        p.fillRect(out.rect(), QColor(brighten > 0 ? 255 : 0, brighten > 0 ? 255 : 0, brighten > 0 ? 255 : 0, std::abs(brighten)));
    }
    return out;
}

struct Shot {
    QString path;
    QDateTime time;  // the capture time written into the file, and its modification time
};

// Writes the shoot into `dir`; the shots in shooting order.
inline QList<Shot> make(const QString& dir, const Spec& spec = {}) {
    QDir().mkpath(dir);
    const QStringList scenes = sceneFiles();
    QList<Shot> written;
    QDateTime t = spec.start;
    int number = 1;
    auto write = [&](const QImage& image) {
        const QString path = QDir(dir).filePath(QStringLiteral("IMG_%1.JPG").arg(number++, 4, 10, QLatin1Char('0')));
        if (!ImageIO::writeJpeg(image, path, 90)) return;
        Fixtures::Metadata meta;
        meta.dateTimeOriginal = t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        Fixtures::writeMetadata(path, meta);
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) file.setFileTime(t, QFileDevice::FileModificationTime);
        written.append({path, t});
        t = t.addSecs(1);
    };
    for (int s = 0; s < spec.scenes; ++s) {
        if (s == spec.pauseBeforeScene) t = t.addSecs(20 * 60);
        const QImage scene(scenes[s % scenes.size()]);
        for (int f = 0; f < spec.frames; ++f) write(frame(scene, spec.size, f, f % 2 ? 12 : -8 * f));
        if (s == 0 && spec.blurryFrame) {
            const QImage sharp = frame(scene, spec.size, 1, 0);
            write(sharp.scaled(24, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(spec.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        t = t.addSecs(30);
    }
    return written;
}

}  // namespace BurstFolder
