#pragma once

#include "app/BackgroundHooks.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class QWidget;

// Outcome of a selection import as the import alert reports it.
struct SelectionImportOutcome {
    int matched = 0;
    QStringList unmatched;
};

// Operations of other areas that the main window calls. The application fills what exists; an
// empty member makes its command do nothing (or say that the feature is not ready yet).
struct ShellActions {
    // Folder loading and history.
    std::function<void()> openFolder;                       // the open panel, then the load
    std::function<void(const QString& zipPath)> openZipFile;
    std::function<void()> navigateBack;
    std::function<void()> navigateForward;
    std::function<void()> exitRecursiveMode;

    // File operations.
    std::function<void()> removeSelectedFromList;
    std::function<void(const QSet<QUuid>&)> deleteFolders;
    std::function<void(const QSet<QUuid>&)> deleteOriginalFiles;

    // Selection exchange file: writes the file and returns its path; applies a chosen file to the
    // store's current list and returns what matched (nothing when the file cannot be read).
    std::function<std::optional<QString>(const QString& folderName)> exportSelection;
    // Applies a selection exchange file off the main thread; `done` runs on the main thread
    // afterwards (with nothing when the file could not be read).
    std::function<void(const QString& file, std::function<void(std::optional<SelectionImportOutcome>)> done)>
        importSelectionFile;
    std::function<void(const QString& path)> revealInFileManager;

    // AI classification.
    std::function<void()> organizeByAICategory;
    std::function<void(const std::optional<QString>& prompt, bool selectedOnly)> runAIClassification;

    // Updates.
    std::function<void(bool userInitiated)> checkForUpdate;
    std::function<bool()> isCheckingForUpdate;
    std::function<QString()> currentVersion;
    // The "업데이트 확인" result alert's flag (raised by a check the user started).
    std::function<bool()> upToDateAlertRaised;
    std::function<void()> lowerUpToDateAlert;

    // Visual search.
    std::function<void()> clearVisualSearch;

    // Client selection (the client menu).
    std::function<void()> clientRequestStart;
    std::function<void()> clientShowSessionList;
    std::function<void()> clientShowProxySetup;
    std::function<void()> importClientSelectionFromDrive;

    // Compare guide shown when fewer than 2 or more than 4 photos are selected.
    std::function<void(QWidget* parent, int count)> showCompareDisabled;

    // Start-up: empties the disk thumbnail cache; starts the performance log.
    std::function<void()> clearDiskThumbnailCache;
    std::function<void()> startPerformanceMonitor;
    std::function<QString()> machineSummary;

    // The thumbnail the memory cache holds for a file, without starting a load (null when none).
    std::function<QImage(const QString& path)> cachedThumbnail;

    // Sweeper, semantic indexing and visual search hooks of the window.
    BackgroundServices background;

    // Idle cache sweeper activity and cancel.
    std::function<void()> notifySweeperActivity;
    std::function<void()> cancelSweeper;
};
