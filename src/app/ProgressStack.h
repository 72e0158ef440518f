#pragma once

#include <QList>
#include <QString>

// Which floating progress panels stand at the bottom of the window, top to bottom.
namespace ProgressStack {

enum class Kind { backup, transfer, exportBar, aiClassify, qualityAnalysis, visionAnalysis, fileMove, clientUpload };

struct Inputs {
    int incompleteBackups = 0;
    bool bgExportActive = false;
    QString bgExportLabel;
    bool aiClassifying = false;
    bool analyzing = false;
    bool classifyingScenes = false;
    bool groupingFaces = false;
    bool smartCullProcessing = false;
    bool fileMoveActive = false;
    bool clientUploading = false;
};

QList<Kind> panels(const Inputs& in);

// Paste and cut of files show the detailed transfer view; everything else the export bar.
bool isTransferLabel(const QString& label);

} // namespace ProgressStack
