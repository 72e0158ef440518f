#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <turbojpeg.h>

namespace BenchSupport {

// The file's own pixels: TurboJPEG's accurate full-size decode, as the application's.
inline QImage referenceDecode(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, ss = 0, cs = 0;
    QImage out;
    if (tjDecompressHeader3(h, reinterpret_cast<const uchar*>(bytes.constData()), int(bytes.size()), &w, &ht, &ss, &cs) == 0) {
        out = QImage(w, ht, QImage::Format_RGB32);
        if (tjDecompress2(h, reinterpret_cast<const uchar*>(bytes.constData()), int(bytes.size()), out.bits(), w,
                          int(out.bytesPerLine()), ht, TJPF_BGRA, 0) != 0)
            out = QImage();
    }
    tjDestroy(h);
    return out;
}

}  // namespace BenchSupport
