#include "app/ProgressStack.h"

namespace ProgressStack {

bool isTransferLabel(const QString& label) {
    return label == QStringLiteral("붙여넣기") || label == QStringLiteral("잘라내기");
}

QList<Kind> panels(const Inputs& in) {
    QList<Kind> out;
    for (int i = 0; i < in.incompleteBackups; ++i)
        out.append(Kind::backup);
    if (in.bgExportActive)
        out.append(isTransferLabel(in.bgExportLabel) ? Kind::transfer : Kind::exportBar);
    if (in.aiClassifying)
        out.append(Kind::aiClassify);
    if (in.analyzing)
        out.append(Kind::qualityAnalysis);
    if (in.classifyingScenes || in.groupingFaces || in.smartCullProcessing)
        out.append(Kind::visionAnalysis);
    if (in.fileMoveActive)
        out.append(Kind::fileMove);
    if (in.clientUploading)
        out.append(Kind::clientUpload);
    return out;
}

} // namespace ProgressStack
