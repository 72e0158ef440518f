#pragma once

#include "model/ColorLabel.h"
#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Which screen the main window shows (nil in the store: the start screen).
enum class StartupMode { viewer, tethering };

// The metadata editor works on one photo or on a batch.
enum class MetadataEditorMode { single, batch };

// Which checks the quality analysis runs.
struct AnalysisOptions {
    bool checkBlur = true;
    bool checkExposure = false;
    bool checkContrast = false;
    bool checkClosedEyes = true;
    bool checkFaceFocus = true;
    bool checkExifInfo = true;

    friend bool operator==(const AnalysisOptions&, const AnalysisOptions&) = default;
};

// The three performance profiles, in picker order. Raw values are stored under "performanceProfile".
enum class PerformanceProfile { standard, fastCull, prewarm };
QString rawValue(PerformanceProfile profile);
template <typename E> std::optional<E> fromRaw(const QString& text);
template <> std::optional<PerformanceProfile> fromRaw<PerformanceProfile>(const QString& text);
template <typename E> const QList<E>& allCases();
template <> const QList<PerformanceProfile>& allCases<PerformanceProfile>();

// What a visual-search crop looks for.
enum class VisualSearchMode { face, object, clothing };

// Outcome of one RAW conversion run (filled by the export area).
struct RAWConversionResult {
    int succeeded = 0;
    int failed = 0;
    QStringList failedFiles;
    QStringList writtenFiles;  // the JPEGs written, by path
};

// Settings of the burst smart select.
struct SmartSelectConfig {
    enum class SelectionCriteria { sharpness, score, noIssues };
    enum class CullIntensity { strict, normal, lenient };

    double burstTimeThreshold = 2.0;  // seconds
    int filenameNumberGap = 1;
    int minGroupSize = 2;
    SelectionCriteria criteria = SelectionCriteria::sharpness;
    CullIntensity cullIntensity = CullIntensity::normal;

    friend bool operator==(const SmartSelectConfig&, const SmartSelectConfig&) = default;
};

// Records defined by the areas that produce them; the store only holds the last one.
struct SmartSelectResult;
struct KorvanelImportResult;

// A saved combination of filter values, stored as JSON under "smartCollections".
struct SmartCollection {
    QUuid id = QUuid::createUuid();
    QString name;
    int minRating = 0;
    QString colorLabel;
    QString qualityFilter;
    std::optional<QString> sceneTag;
    std::optional<QString> keyword;
    QString searchText;

    friend bool operator==(const SmartCollection&, const SmartCollection&) = default;
};

// An entry taken out of the list, with its position in `photos` at that moment.
struct RemovedPhoto {
    PhotoItem photo;
    int originalIndex = 0;
};

// One file an operation moved: from sourceURL to destURL (absolute paths).
struct FileMove {
    QString sourceURL;
    QString destURL;
    friend bool operator==(const FileMove&, const FileMove&) = default;
};

// One paste that can be undone: "cut" moved its files, "copy" copied them.
struct PasteUndoRecord {
    struct Item {
        QString source;
        QString dest;
        friend bool operator==(const Item&, const Item&) = default;
    };
    QString kind;
    QList<Item> items;
    QString destFolder;
    // Items the paste replaced, kept in the Trash: source = original path, dest = path in the Trash.
    QList<Item> setAside = {};
    // Folders the paste made, parents first; undo removes those left empty.
    QStringList createdFolders = {};
    // The paste made the target's selection file: undo removes it when it holds no marks then.
    bool madeSelectionFile = false;
    // When it was recorded, counted with the entries of the main stack: undo takes the newer.
    quint64 step = 0;
};

// One undoable action of the list: a rating, pick, label or smart-select change (the old values),
// or a removal, deletion or move (the records).
struct UndoEntry {
    // The actions of file transfers, which undo moves back (shown as they are in the Edit menu).
    static inline const QString moveAction = QStringLiteral("파일 이동");
    static inline const QString importAction = QStringLiteral("파일 가져오기");
    static inline const QString sortAction = QStringLiteral("AI 분류");
    static inline const QString trashAction = QStringLiteral("파일 삭제");

    QString action;
    QSet<QUuid> photoIDs;
    QHash<QUuid, int> oldRatings;
    QHash<QUuid, bool> oldSP;
    QHash<QUuid, bool> oldGSelect;
    QList<FileMove> fileMoves;
    QList<RemovedPhoto> removedPhotos;
    // Labels before the change, so that undoing a label change restores them.
    QHash<QUuid, ColorLabel> oldColorLabels;
    // The marks right after the change: undo gives back only what the change itself set, and
    // keeps what another program changed since. Empty when undone before they were noted.
    QHash<QUuid, int> newRatings;
    QHash<QUuid, bool> newSP;
    QHash<QUuid, bool> newGSelect;
    QHash<QUuid, ColorLabel> newColorLabels;
    // When it was recorded, counted with the paste records: undo takes the newer.
    quint64 step = 0;
};

// A file renamed by the last batch rename.
struct RenameRecord {
    QString oldURL;
    QString newURL;
};
struct RenameNameRecord {
    QString oldName;
    QString newName;
};
