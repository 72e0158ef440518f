#include "preview-pipeline/PreviewLoadingPolicy.h"

#include "model/FileMatchingService.h"
#include "model/PhotoItem.h"
#include "platform/UserDefaults.h"

namespace PreviewLoadingPolicy {

QString cacheKey(const QString& itemURL, int resolution, const std::optional<QString>& sourceURL) {
    const QString source = sourceURL.value_or(itemURL);
    const QString ext = FileMatchingService::pathExtension(source).toLower();
    QString sourceTag;
    if (source == itemURL)
        sourceTag = QStringLiteral("src-self-") + (ext.isEmpty() ? QStringLiteral("none") : ext);
    else if (FileMatchingService::isRAWFile(source))
        sourceTag = QStringLiteral("src-raw-") + ext;
    else
        sourceTag = QStringLiteral("src-") + (ext.isEmpty() ? QStringLiteral("file") : ext);
    const QString resolutionTag =
        resolution < 1 ? QStringLiteral("orig") : QStringLiteral("r") + QString::number(resolution);
    return itemURL + QLatin1Char('.') + sourceTag + QLatin1Char('.') + resolutionTag;
}

QString previewSourceURL(const PhotoItem& item) {
    return previewSourceURL(item, UserDefaults::standard().boolValue(QStringLiteral("preferRAWOverJPG")));
}

QString previewSourceURL(const PhotoItem& item, bool preferRAWOverJPG) {
    if (FileMatchingService::isRAWFile(item.jpgURL)) return item.rawURL.value_or(item.jpgURL);
    if (preferRAWOverJPG && item.rawURL && *item.rawURL != item.jpgURL) return *item.rawURL;
    return item.jpgURL;
}

PreviewSize previewSizeFromSetting(const std::optional<QString>& setting, int optimalLongEdge) {
    const QString text = setting.value_or(QStringLiteral("original"));
    bool ok = false;
    const int n = text.toInt(&ok);
    if (text == QLatin1String("original") || text.isEmpty() || !ok) return {0, optimalLongEdge};
    return {n, n >= 1 ? n : optimalLongEdge};
}

}  // namespace PreviewLoadingPolicy
