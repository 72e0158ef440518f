#pragma once

#include "store/StoreServices.h"

#include <QList>
#include <QStringList>

// Folder loading that only records what it was asked to open and whether stored ratings were to
// be restored.
class RecordingFolderLoading : public FolderLoading {
public:
    void loadFolder(const QString& folder, bool restoreRatings) override {
        loads << folder;
        restores << restoreRatings;
    }
    QStringList loads;
    QList<bool> restores;
};
