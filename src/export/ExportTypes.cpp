#include "export/ExportTypes.h"

namespace ExportTypes {

QString label(ExportTarget v) {
    switch (v) {
    case ExportTarget::folder: return QStringLiteral("폴더 내보내기");
    case ExportTarget::lightroom: return QStringLiteral("Lightroom 내보내기");
    case ExportTarget::rawToJpg: return QStringLiteral("RAW → JPG 변환");
    }
    return {};
}

QString label(ExportMode v) {
    switch (v) {
    case ExportMode::selected: return QStringLiteral("선택된 사진");
    case ExportMode::rated: return QStringLiteral("별점 있는 사진만");
    case ExportMode::filtered: return QStringLiteral("현재 필터 기준");
    case ExportMode::all: return QStringLiteral("전체 사진");
    }
    return {};
}

QString label(ContentChoice v) {
    switch (v) {
    case ContentChoice::all: return QStringLiteral("사진+RAW 모두");
    case ContentChoice::mediaOnly: return QStringLiteral("사진/영상만");
    case ContentChoice::rawOnly: return QStringLiteral("RAW만");
    }
    return {};
}

QString label(FolderLayout v) {
    switch (v) {
    case FolderLayout::separate: return QStringLiteral("JPG/RAW 분리 폴더");
    case FolderLayout::singleSubfolder: return QStringLiteral("선택 폴더에 바로");
    }
    return {};
}

const QList<ExportTarget>& targets() {
    static const QList<ExportTarget> all{ExportTarget::folder, ExportTarget::lightroom, ExportTarget::rawToJpg};
    return all;
}
const QList<ExportMode>& modes() {
    static const QList<ExportMode> all{ExportMode::selected, ExportMode::rated, ExportMode::filtered, ExportMode::all};
    return all;
}
const QList<ContentChoice>& contentChoices() {
    static const QList<ContentChoice> all{ContentChoice::all, ContentChoice::mediaOnly, ContentChoice::rawOnly};
    return all;
}
const QList<FolderLayout>& folderLayouts() {
    static const QList<FolderLayout> all{FolderLayout::separate, FolderLayout::singleSubfolder};
    return all;
}

}  // namespace ExportTypes
