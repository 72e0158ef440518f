#include "client-selection/OriginalArchive.h"

#include "client-selection/ClientSelectService.h"
#include "export/RAWConversionService.h"
#include "model/FileMatchingService.h"
#include "platform/ImageIO.h"
#include "preview-pipeline/PreviewImageCache.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace OriginalArchive {

QImage decodeCopy(const QString& path, int longSide, bool preferEmbedded) {
    QImage image;
    // A JPEG's largest embedded JPEG is the file itself: the scaled decode reads it directly.
    if (preferEmbedded && FileMatchingService::kindOfFile(path) != FileMatchingService::FileKind::jpg) {
        const QImage embedded = RAWConversionService::extractDeepEmbeddedJPEG(path, longSide);
        if (!embedded.isNull()) {
            image = RAWConversionService::applyParentOrientationIfNeeded(embedded, path, embedded.size());
            if (std::max(image.width(), image.height()) > longSide)
                image = RAWConversionService::highQualityDownscale(image, longSide);
        }
    }
    if (image.isNull()) image = PreviewImageCache::loadOptimized(path, longSide);
    if (image.isNull()) return {};
    if (std::max(image.width(), image.height()) > longSide) image = RAWConversionService::highQualityDownscale(image, longSide);
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

bool writeZip(const QStringList& files, const QString& zipPath) {
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK) return false;
    // JPEG does not compress further.
    archive_write_set_options(zip.get(), "zip:compression=store");
    const QByteArray target = QFile::encodeName(zipPath);
    if (archive_write_open_filename(zip.get(), target.constData()) != ARCHIVE_OK) return false;
    bool ok = true;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), QFileInfo(path).fileName().toUtf8().constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), file.size());
        archive_entry_set_mtime(entry.get(), QFileInfo(path).lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) {
            ok = false;
            break;
        }
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            if (chunk.isEmpty() || archive_write_data(zip.get(), chunk.constData(), size_t(chunk.size())) < 0) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK) ok = false;
    if (!ok) QFile::remove(zipPath);
    return ok;
}

std::optional<QString> build(const Input& input, const std::atomic<bool>& cancelled) {
    if (input.tempDir.isEmpty()) return std::nullopt;
    const QString copies = QDir(input.tempDir).filePath(QStringLiteral("originals"));
    if (!QDir().mkpath(copies)) return std::nullopt;
    QStringList made;
    for (int i = 0; i < input.photos.size(); ++i) {
        if (cancelled) break;
        const QString source = input.photos.at(i).jpgURL;
        const QImage image = decodeCopy(source, input.resolution, false);
        if (image.isNull()) continue;
        const QString target = QDir(copies).filePath(ClientSelectService::copyFileName(input.filePrefix, i, source));
        if (ImageIO::writeJpeg(image, target, ClientSelectService::archiveQuality)) made << target;
    }
    const QString zipPath = QDir(input.tempDir).filePath(
        ClientSelectService::safeFileComponent(input.sessionName + QStringLiteral("_원본.zip"), QStringLiteral("원본.zip")));
    const bool ok = !made.isEmpty() && writeZip(made, zipPath);
    QDir(copies).removeRecursively();
    if (!ok || !QFileInfo::exists(zipPath)) return std::nullopt;
    return zipPath;
}

}  // namespace OriginalArchive
