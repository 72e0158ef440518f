#pragma once

#include "model/PhotoItem.h"
#include "model/QualityAnalysis.h"
#include "model/ShootingIntent.h"
#include "platform/Vision.h"
#include "store/StoreTypes.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The technical judgement of photos: per photo the tone measures, the share of sharp area, the
// composition, the face checks (closed eyes, smile, face focus) and EXIF notes, with Korean
// findings; over a list, the batch run and the near-duplicate groups. Stateless and thread-safe;
// nothing here reports an error, writes a file or logs a finding: a failed step leaves its
// measure at 0 or drops its finding.
namespace ImageAnalysisService {

// ---- decoding --------------------------------------------------------------------------------

// The file decoded upright with its long side at most `maxSize`. JPEG files go through TurboJPEG
// at the coarsest DCT scale that still reaches the size; other files through the thumbnail
// area's decoders (RAW previews, HEIF, Qt's readers). Null when nothing can be decoded.
QImage loadCGImage(const QString& url, int maxSize);
// One decode for several sizes: the file decoded as for the largest of `sizes`, and each image
// downsampled from that decode (so each equals loadCGImage at its size when the same DCT scale
// serves them all). Nulls when nothing can be decoded; a size of 0 or less gives a null image.
QList<QImage> loadCGImages(const QString& url, const QList<int>& sizes);

// One decode of the file feeding both images of an analysis: at most 400 pixels for the measures
// and, when asked, at most 1280 pixels for the face checks (null otherwise).
struct AnalysisImages {
    QImage analysis;
    QImage faces;
};
AnalysisImages loadAnalysisImages(const QString& url, bool withFaceImage);

// ---- one photo -------------------------------------------------------------------------------

// The whole analysis of one photo (the file is decoded once). The photo's EXIF is read from the
// file when the list has not loaded it yet.
QualityAnalysis analyzePhoto(const PhotoItem& photo, const AnalysisOptions& options);

// What the shooting settings say the photographer meant.
ShootingIntent detectIntent(const std::optional<ExifData>& exif);

// Tone measures, sharp share, composition and the focus, exposure and contrast findings of the
// 400-pixel image; reads only the intent's flags and the options checkBlur and checkExposure.
void analyzeImage(const QImage& image, const ShootingIntent& intent, const AnalysisOptions& options,
                  QualityAnalysis& analysis);

// width x height grey bytes, rows packed; nothing for an empty image.
std::optional<std::vector<uint8_t>> extractGrayscaleRaw(const QImage& image);
// Centre-weighted share (0..1) of sharp 64 x 64 blocks of a grey buffer.
double calculateSharpRegionFast(const uint8_t* pixels, int width, int height);
// How concentrated the attention saliency is (0..1); 0 when it cannot be computed.
double computeCompositionScore(const QImage& image);
// The composition rule over a heat map (row-major, width x height).
double compositionScoreOfHeat(const std::vector<float>& heat, int width, int height);
// Information findings of high ISO, slow shutter for the focal length and a large exposure bias.
void addExifInfo(const std::optional<ExifData>& exif, QualityAnalysis& analysis);

// ---- faces (run when checkClosedEyes or checkFaceFocus is on) ---------------------------------

// Faces with landmarks whose confidence is above 0.5, in the detector's order; nothing when the
// image is empty, the request fails or no face passes.
std::optional<QList<Vision::Face>> loadFaceLandmarks(const QImage& faceImage);
void detectClosedEyes(const QList<Vision::Face>& faces, QualityAnalysis& analysis);
void detectSmile(const QList<Vision::Face>& faces, QualityAnalysis& analysis);
void detectFaceFocus(const QImage& image, const QList<Vision::Face>& faces, QualityAnalysis& analysis);

// ---- batches ---------------------------------------------------------------------------------

// How many photos the batch analyses at once: the machine tier's position plus one (1 to 4).
int batchWidth();

// Analyses every photo, `width` at a time (0: batchWidth()), and returns the finished analyses
// by photo id. `cancelCheck` is asked before each photo (true stops the photos not yet started);
// `progress` gets the number finished after every 20th photo and after the last. Both are called
// on worker threads. Blocks until done.
QHash<QUuid, QualityAnalysis> analyzeBatch(const QList<PhotoItem>& photos, const AnalysisOptions& options,
                                           const std::function<bool()>& cancelCheck,
                                           const std::function<void(int)>& progress, int width = 0);

// 64 bins of luminance counts of the file decoded to at most 200 pixels (every second pixel).
std::optional<QVector<int>> computeCompactHistogram(const QString& url);

struct DuplicateMark {
    int groupID = 0;
    bool isBest = false;
    friend bool operator==(const DuplicateMark&, const DuplicateMark&) = default;
};

// One photo as the duplicate walk sees it.
struct DuplicateEntry {
    QUuid id;
    QVector<int> hist;
    double sharpness = 0;     // of the photo's analysis; 0 when not analysed
    QDateTime captured;       // capture time, else the file's modification time
    QString path;
};

// Near-identical photos of the list (folder rows are skipped), each group's sharpest photo its
// best shot. Histograms are made on every core. Blocks until done.
QHash<QUuid, DuplicateMark> findDuplicateGroups(const QList<PhotoItem>& photos);
// The walk itself: entries in capture-time, then path order, each compared with its group's first
// member (histogram intersection above 0.92 of the entry's own total).
QHash<QUuid, DuplicateMark> groupDuplicates(QList<DuplicateEntry> entries);
bool histogramsSimilar(const QVector<int>& entry, const QVector<int>& anchor);

}  // namespace ImageAnalysisService
