#include "selection/KorvanelFileService.h"

#include "model/AppLogger.h"
#include "model/MarksKey.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace KorvanelFileService {

namespace {

QString nameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString baseOf(const QString& path) {
    return withoutExtension(nameOf(path));
}

std::optional<int> integral(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
    return static_cast<int>(d);
}

int clampRating(int rating) {
    return std::clamp(rating, 0, 5);
}

// Reports about a hundred times over a run of `total` entries, and at its end.
void report(const Progress& progress, int done, int total) {
    if (progress && (done == total || done % std::max(1, total / 100) == 0)) progress(done, total);
}

ColorLabel labelFromKoreanName(const QString& name) {
    return fromRaw<ColorLabel>(name).value_or(ColorLabel::none);
}

std::optional<KorvanelEntry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue name = o.value(QLatin1String("name"));
    const auto rating = integral(o.value(QLatin1String("rating")));
    const QJsonValue pick = o.value(QLatin1String("spacePick"));
    const QJsonValue gSelect = o.value(QLatin1String("gSelect"));
    if (!name.isString() || !rating || !pick.isBool() || !gSelect.isBool()) return std::nullopt;
    KorvanelEntry entry{name.toString(), *rating, pick.toBool(), gSelect.toBool(), std::nullopt, std::nullopt};
    const QJsonValue label = o.value(QLatin1String("colorLabel"));
    if (label.isString()) entry.colorLabel = label.toString();
    else if (!label.isUndefined() && !label.isNull()) return std::nullopt;
    const QJsonValue comments = o.value(QLatin1String("comments"));
    if (comments.isArray()) {
        QStringList list;
        for (const QJsonValue& c : comments.toArray()) {
            if (!c.isString()) return std::nullopt;
            list << c.toString();
        }
        entry.comments = list;
    } else if (!comments.isUndefined() && !comments.isNull()) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

QString appVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("3.2") : v;
}

QString proposedFileName(const QString& folderName) {
    return folderName + QStringLiteral("_셀렉.korvanel");
}

QString oversizeDrawingsText(const QStringList& names) {
    return QStringLiteral("펜 그림이 너무 커서 가져오지 않았습니다 (최대 %1MB): %2장\n").arg(maxPenDrawingChars >> 20).arg(names.size()) +
           names.mid(0, 5).join(QStringLiteral(", "));
}

std::optional<KorvanelFile> buildExport(const QList<PhotoItem>& photos, const QString& folderName, const QDateTime& now) {
    KorvanelFile file;
    const MarksKey::Photos names(photos);
    for (const PhotoItem& photo : photos) {
        if (!photo.isFolder && !photo.isParentFolder) ++file.totalPhotos;
        if (photo.rating <= 0 && !photo.isSpacePicked && !photo.isGSelected && photo.comments.isEmpty()) continue;
        KorvanelEntry entry;
        entry.name = names.exchangeName(photo);
        entry.rating = photo.rating;
        entry.spacePick = photo.isSpacePicked;
        entry.gSelect = photo.isGSelected;
        if (photo.colorLabel != ColorLabel::none) entry.colorLabel = rawValue(photo.colorLabel);
        if (!photo.comments.isEmpty()) entry.comments = photo.comments;
        file.files << entry;
    }
    if (file.files.isEmpty()) return std::nullopt;
    file.version = 2;
    file.appVersion = appVersion();
    file.exportDate = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    file.sourceFolderName = folderName;
    file.selectedPhotos = static_cast<int>(file.files.size());
    return file;
}

QByteArray encode(const KorvanelFile& file) {
    nlohmann::json entries = nlohmann::json::array();
    for (const KorvanelEntry& e : file.files) {
        nlohmann::json j = nlohmann::json::object();
        if (e.colorLabel) j["colorLabel"] = e.colorLabel->toStdString();
        if (e.comments) {
            nlohmann::json c = nlohmann::json::array();
            for (const QString& s : *e.comments) c.push_back(s.toStdString());
            j["comments"] = std::move(c);
        }
        j["gSelect"] = e.gSelect;
        j["name"] = e.name.toStdString();
        j["rating"] = e.rating;
        j["spacePick"] = e.spacePick;
        entries.push_back(std::move(j));
    }
    nlohmann::json doc = nlohmann::json::object();
    doc["appVersion"] = file.appVersion.toStdString();
    doc["exportDate"] = file.exportDate.toStdString();
    doc["files"] = std::move(entries);
    doc["selectedPhotos"] = file.selectedPhotos;
    doc["sourceFolderName"] = file.sourceFolderName.toStdString();
    doc["totalPhotos"] = file.totalPhotos;
    doc["version"] = file.version;
    return QByteArray::fromStdString(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<KorvanelFile> decode(const QByteArray& bytes) {
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.object();
    const auto version = integral(o.value(QLatin1String("version")));
    const QJsonValue app = o.value(QLatin1String("appVersion"));
    const QJsonValue date = o.value(QLatin1String("exportDate"));
    const QJsonValue source = o.value(QLatin1String("sourceFolderName"));
    const auto total = integral(o.value(QLatin1String("totalPhotos")));
    const auto selected = integral(o.value(QLatin1String("selectedPhotos")));
    const QJsonValue files = o.value(QLatin1String("files"));
    if (!version || !app.isString() || !date.isString() || !source.isString() || !total || !selected || !files.isArray())
        return std::nullopt;
    KorvanelFile file{*version, app.toString(), date.toString(), source.toString(), *total, *selected, {}};
    for (const QJsonValue& v : files.toArray()) {
        auto entry = decodeEntry(v);
        if (!entry) return std::nullopt;
        file.files << *entry;
    }
    return file;
}

std::optional<QString> exportSelection(const QList<PhotoItem>& photos, const QString& folderName,
                                       const ChooseSaveURL& chooseSaveURL, QString* problem) {
    const auto fail = [problem](const QString& why) -> std::optional<QString> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const auto file = buildExport(photos, folderName);
    if (!file) return fail(QStringLiteral("내보낼 셀렉이 없습니다: 별점, 픽, G셀렉이나 코멘트가 있는 사진이 하나도 없습니다"));
    const QByteArray bytes = encode(*file);
    if (bytes.isEmpty()) return fail(QStringLiteral("셀렉 파일을 만들 수 없습니다"));
    const auto url = chooseSaveURL ? chooseSaveURL(proposedFileName(folderName)) : std::nullopt;
    if (!url || url->isEmpty()) return std::nullopt;
    if (const AtomicFile::Result written = AtomicFile::write(*url, bytes); !written) {
        AppLogger::log(LogCategory::error, QStringLiteral("Failed to export korvanel: ") + written.errorString());
        return fail(QStringLiteral("셀렉 파일을 저장하지 못했습니다: ") + QDir::toNativeSeparators(*url) + QStringLiteral(" — ") +
                    SystemError::text(written.error));
    }
    AppLogger::log(LogCategory::file, QStringLiteral("Exported %1 selections to %2")
                                          .arg(file->files.size())
                                          .arg(nameOf(*url)));
    return url;
}

KorvanelImportResult applyNativeKorvanel(const KorvanelFile& file, QList<PhotoItem>& photos, const Progress& progress) {
    // A clip named like a photo answers only to its file name; its base name is the photo's.
    QHash<QString, QList<int>> byName;
    const MarksKey::Photos names(photos);
    for (int i = 0; i < photos.size(); ++i) {
        const PhotoItem& p = photos.at(i);
        if (p.isFolder || p.isParentFolder) continue;
        for (const QString& name : names.exchangeNames(p)) byName[name] << i;
    }
    KorvanelImportResult result;
    const int total = static_cast<int>(file.files.size());
    int done = 0;
    for (const KorvanelEntry& entry : file.files) {
        report(progress, ++done, total);
        const auto it = byName.constFind(entry.name);
        if (it == byName.constEnd()) {
            result.unmatched << entry.name;
            continue;
        }
        const int rating = clampRating(entry.rating);
        const bool hasComments = entry.comments && !entry.comments->isEmpty();
        for (int i : *it) {
            PhotoItem& p = photos[i];
            p.rating = rating;
            p.isSpacePicked = entry.spacePick;
            p.isGSelected = entry.gSelect;
            if (entry.colorLabel) p.colorLabel = labelFromKoreanName(*entry.colorLabel);
            if (hasComments) {
                p.comments = *entry.comments;
                result.commentsCount += static_cast<int>(entry.comments->size());
            }
        }
        result.matched << KorvanelImportResult::Match{entry.name, rating, entry.spacePick};
        if (hasComments) result.commentDetails << KorvanelImportResult::CommentDetail{entry.name, *entry.comments};
    }
    result.totalInFile = static_cast<int>(file.files.size());
    result.sourceFolderName = file.sourceFolderName;
    AppLogger::log(LogCategory::file, QStringLiteral("Imported korvanel: %1 matched, %2 unmatched, %3 comments from %4")
                                          .arg(result.matched.size())
                                          .arg(result.unmatched.size())
                                          .arg(result.commentsCount)
                                          .arg(file.sourceFolderName));
    return result;
}

KorvanelImportResult applyWebViewerKorvanel(const QJsonObject& json, const QJsonArray& photosArray,
                                            QList<PhotoItem>& photos, const Progress& progress) {
    const auto str = [](const QJsonObject& o, const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    const QJsonObject session = json.value(QLatin1String("session")).toObject();
    const QString sessionName = str(session, "name").value_or(str(json, "sessionName").value_or(QString()));
    std::optional<QString> clientName = str(json, "clientName");
    if (!clientName) clientName = str(json, "client");
    if (!clientName) clientName = str(session, "clientName");
    if (!clientName) clientName = str(session, "client");
    const bool hasClientName = clientName && !clientName->isEmpty();

    // Lower-cased file name and base name -> the first row of that name, made once for the whole
    // file (walked backwards, so the first row is the one that stays). A file name finds its own
    // file; a base name finds a photo before a clip of that name.
    QHash<QString, int> byFile;
    QHash<QString, int> byName;
    byName.reserve(photos.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = static_cast<int>(photos.size()) - 1; i >= 0; --i) {
            const PhotoItem& p = photos.at(i);
            if (p.isFolder || p.isParentFolder || p.isVideoFile() != (pass == 0)) continue;
            byName.insert(baseOf(p.jpgURL).toLower(), i);
            byFile.insert(nameOf(p.jpgURL).toLower(), i);
            if (p.rawURL && *p.rawURL != p.jpgURL) byFile.insert(nameOf(*p.rawURL).toLower(), i);
        }
    }

    KorvanelImportResult result;
    const int total = static_cast<int>(photosArray.size());
    int done = 0;
    for (const QJsonValue& value : photosArray) {
        report(progress, ++done, total);
        const QJsonObject photo = value.toObject();
        const QString name = str(photo, "originalFilename").value_or(str(photo, "filename").value_or(QString()));
        const bool selected = photo.value(QLatin1String("selected")).toBool(false);
        const QString comment = str(photo, "comment").value_or(QString());
        const QJsonValue ratingValue = photo.value(QLatin1String("rating"));
        double ratingNumber = ratingValue.isDouble() ? ratingValue.toDouble() : 0;
        if (!std::isfinite(ratingNumber)) ratingNumber = 0;
        const int rating = static_cast<int>(std::clamp(std::trunc(ratingNumber), 0.0, 5.0));
        std::optional<QString> pen;
        const QJsonValue drawings = photo.value(QLatin1String("penDrawings"));
        if (drawings.isArray() && !drawings.toArray().isEmpty())
            pen = QString::fromUtf8(QJsonDocument(drawings.toArray()).toJson(QJsonDocument::Compact));

        const int found = byFile.value(name.toLower(), byName.value(withoutExtension(name).toLower(), -1));
        if (found < 0) {
            result.unmatched << name;
            continue;
        }
        PhotoItem* target = &photos[found];
        const auto noteClient = [&] {
            if (hasClientName && !target->clientName) target->clientName = clientName;
        };
        if (selected) {
            target->clientSelected = true;
            target->clientName = hasClientName ? clientName : std::nullopt;
        }
        if (!comment.isEmpty()) {
            target->clientComments << comment;
            noteClient();
            ++result.commentsCount;
            result.commentDetails << KorvanelImportResult::CommentDetail{name, {comment}};
        }
        // A drawing too large to show is not taken: the photo keeps the one it had, and the
        // result says so.
        if (pen && pen->size() > maxPenDrawingChars) result.oversizeDrawings << name;
        else if (pen) target->clientPenDrawingsJSON = pen;
        if (rating >= 1) {
            target->clientRating = rating;
            noteClient();
        }
        result.matched << KorvanelImportResult::Match{name, rating, selected};
    }
    result.totalInFile = static_cast<int>(photosArray.size());
    result.sourceFolderName = sessionName;
    return result;
}

std::optional<KorvanelImportResult> applyKorvanelFile(const QString& url, QList<PhotoItem>& photos,
                                                      const QHash<QUuid, int>&, const Progress& progress) {
    const DataFile::Contents file = DataFile::read(url, maxFileSize);
    if (!file) {
        AppLogger::log(LogCategory::error, QStringLiteral("Failed to read korvanel file (%1)").arg(file.reason()));
        return std::nullopt;
    }
    return applyKorvanelBytes(file.bytes, photos, progress);
}

std::optional<KorvanelImportResult> applyKorvanelBytes(const QByteArray& bytes, QList<PhotoItem>& photos,
                                                       const Progress& progress) {
    if (const auto native = decode(bytes)) return applyNativeKorvanel(*native, photos, progress);
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (json.isObject()) {
        const QJsonObject o = json.object();
        const QJsonValue list = o.value(QLatin1String("photos"));
        if (list.isArray()) {
            const QJsonArray array = list.toArray();
            const bool allObjects =
                std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
            if (allObjects) return applyWebViewerKorvanel(o, array, photos, progress);
        }
    }
    AppLogger::log(LogCategory::error, QStringLiteral("Failed to decode korvanel file"));
    return std::nullopt;
}

namespace {

// Each photo of the copy an import was applied to, with the same photo after the import and the
// position of its file in `current` (a folder read again meanwhile lists the same files anew).
template <typename Each>
void forEachImported(const QList<PhotoItem>& before, const QList<PhotoItem>& imported, const QList<PhotoItem>& current,
                     Each each) {
    if (before.size() != imported.size()) return;
    QHash<QString, int> currentIndex;
    currentIndex.reserve(current.size());
    for (int i = 0; i < current.size(); ++i)
        if (!current.at(i).isFolder && !current.at(i).isParentFolder) currentIndex.insert(current.at(i).jpgURL, i);
    for (int i = 0; i < imported.size(); ++i) {
        const PhotoItem& was = before.at(i);
        const auto at = currentIndex.constFind(was.jpgURL);
        if (was.id == imported.at(i).id && at != currentIndex.constEnd()) each(was, imported.at(i), *at);
    }
}

} // namespace

QHash<QUuid, RatingOperations::Mark> importedMarks(const QList<PhotoItem>& before, const QList<PhotoItem>& imported,
                                                   const QList<PhotoItem>& current) {
    QHash<QUuid, RatingOperations::Mark> out;
    forEachImported(before, imported, current, [&](const PhotoItem& was, const PhotoItem& now, int at) {
        RatingOperations::Mark m;
        if (was.rating != now.rating) m.rating = now.rating;
        if (was.colorLabel != now.colorLabel) m.label = now.colorLabel;
        if (was.isSpacePicked != now.isSpacePicked) m.pick = now.isSpacePicked;
        if (was.isGSelected != now.isGSelected) m.gSelect = now.isGSelected;
        if (m.rating || m.label || m.pick || m.gSelect) out.insert(current.at(at).id, m);
    });
    return out;
}

void copyImportedNotes(const QList<PhotoItem>& before, const QList<PhotoItem>& imported, QList<PhotoItem>& current) {
    forEachImported(before, imported, current, [&](const PhotoItem& was, const PhotoItem& now, int at) {
        PhotoItem& p = current[at];
        const auto take = [&](auto member) {
            if (!(was.*member == now.*member)) p.*member = now.*member;
        };
        take(&PhotoItem::comments);
        take(&PhotoItem::clientSelected);
        take(&PhotoItem::clientName);
        take(&PhotoItem::clientComments);
        take(&PhotoItem::clientRating);
        take(&PhotoItem::clientPenDrawingsJSON);
    });
}

} // namespace KorvanelFileService
