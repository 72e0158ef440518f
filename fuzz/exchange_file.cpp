// The selection exchange file and the client viewer's feedback, as the import reads them into a
// list: what the native form reads it writes again the same, every mark it puts on a photo is one
// the application can show, and the undo step the import makes records every mark it changed.
#include "FuzzSupport.h"
#include "selection/KorvanelFileService.h"

namespace {

QList<PhotoItem> photos() {
    QList<PhotoItem> list;
    const auto add = [&](const QString& file, std::optional<QString> raw = std::nullopt) {
        PhotoItem p;
        p.jpgURL = file;
        p.rawURL = std::move(raw);
        list << p;
    };
    add(QStringLiteral("/shoot/IMG_0001.JPG"), QStringLiteral("/shoot/IMG_0001.CR2"));
    add(QStringLiteral("/shoot/IMG_0002.jpg"));
    add(QStringLiteral("/shoot/IMG_0001.MOV"));
    add(QStringLiteral("/shoot/DSC_0003.NEF"), QStringLiteral("/shoot/DSC_0003.NEF"));
    add(QStringLiteral("/shoot/img_0002.JPG"));
    PhotoItem folder;
    folder.jpgURL = QStringLiteral("/shoot/selects");
    folder.isFolder = true;
    list << folder;
    return list;
}

bool sameFile(const KorvanelFileService::KorvanelFile& a, const KorvanelFileService::KorvanelFile& b) {
    return a.version == b.version && a.appVersion == b.appVersion && a.exportDate == b.exportDate &&
           a.sourceFolderName == b.sourceFolderName && a.totalPhotos == b.totalPhotos &&
           a.selectedPhotos == b.selectedPhotos && a.files == b.files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    if (const auto file = KorvanelFileService::decode(bytes)) {
        const auto again = KorvanelFileService::decode(KorvanelFileService::encode(*file));
        FUZZ_CHECK(again && sameFile(*again, *file));
    }

    const QList<PhotoItem> before = photos();
    QList<PhotoItem> list = before;
    int reports = 0;
    const auto result = KorvanelFileService::applyKorvanelBytes(bytes, list, [&](int done, int total) {
        FUZZ_CHECK(done >= 1 && done <= total);
        ++reports;
    });
    FUZZ_CHECK(list.size() == before.size());
    if (!result) {
        for (qsizetype i = 0; i < list.size(); ++i)
            FUZZ_CHECK(list[i].rating == before[i].rating && list[i].clientRating == before[i].clientRating);
        return 0;
    }
    FUZZ_CHECK(result->matched.size() + result->unmatched.size() == result->totalInFile);
    FUZZ_CHECK(reports <= result->totalInFile);
    const auto marks = KorvanelFileService::importedMarks(before, list, before);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PhotoItem& p = list[i];
        FUZZ_CHECK(p.id == before[i].id && p.jpgURL == before[i].jpgURL);
        FUZZ_CHECK(p.rating >= 0 && p.rating <= 5 && p.clientRating >= 0 && p.clientRating <= 5);
        FUZZ_CHECK(p.colorLabel >= ColorLabel::none && p.colorLabel <= ColorLabel::purple);
        if (p.clientPenDrawingsJSON)
            FUZZ_CHECK(p.clientPenDrawingsJSON->size() <= KorvanelFileService::maxPenDrawingChars);
        if (p.isFolder) FUZZ_CHECK(p.rating == 0 && !p.isSpacePicked && p.comments.isEmpty());
        const bool changed = p.rating != before[i].rating || p.colorLabel != before[i].colorLabel ||
                             p.isSpacePicked != before[i].isSpacePicked || p.isGSelected != before[i].isGSelected;
        FUZZ_CHECK(marks.contains(p.id) == changed);
    }
    return 0;
}
