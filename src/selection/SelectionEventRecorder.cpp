#include "selection/SelectionEventRecorder.h"

#include <atomic>

namespace {
std::atomic<SelectionEventRecorder*> installed{nullptr};
}

QString rawValue(SelectionEventKind kind) {
    switch (kind) {
    case SelectionEventKind::rated: return QStringLiteral("rated");
    case SelectionEventKind::colorLabel: return QStringLiteral("colorLabel");
    case SelectionEventKind::spacePick: return QStringLiteral("spacePick");
    case SelectionEventKind::gSelect: return QStringLiteral("gSelect");
    case SelectionEventKind::exported: return QStringLiteral("exported");
    case SelectionEventKind::uploaded: return QStringLiteral("uploaded");
    case SelectionEventKind::deleted: return QStringLiteral("deleted");
    case SelectionEventKind::aiPick: return QStringLiteral("aiPick");
    case SelectionEventKind::aiReject: return QStringLiteral("aiReject");
    case SelectionEventKind::manualPick: return QStringLiteral("manualPick");
    case SelectionEventKind::manualReject: return QStringLiteral("manualReject");
    }
    return {};
}

SelectionEventRecorder* SelectionEventRecorder::shared() {
    return installed.load();
}

void SelectionEventRecorder::install(SelectionEventRecorder* recorder) {
    installed.store(recorder);
}
