#include "selection/SelectionEventRecorder.h"

#include <QHash>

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

QString kindDisplayName(const QString& rawKind) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("rated"), QStringLiteral("별점")},
        {QStringLiteral("colorLabel"), QStringLiteral("컬러 라벨")},
        {QStringLiteral("spacePick"), QStringLiteral("스페이스 셀렉")},
        {QStringLiteral("gSelect"), QStringLiteral("G셀렉")},
        {QStringLiteral("exported"), QStringLiteral("내보내기")},
        {QStringLiteral("uploaded"), QStringLiteral("업로드")},
        {QStringLiteral("deleted"), QStringLiteral("삭제")},
        {QStringLiteral("aiPick"), QStringLiteral("AI 추천")},
        {QStringLiteral("aiReject"), QStringLiteral("AI 제외")},
        {QStringLiteral("manualPick"), QStringLiteral("직접 선택")},
        {QStringLiteral("manualReject"), QStringLiteral("직접 제외")},
    };
    return names.value(rawKind, rawKind);
}

SelectionEventRecorder* SelectionEventRecorder::shared() {
    return installed.load();
}

void SelectionEventRecorder::install(SelectionEventRecorder* recorder) {
    installed.store(recorder);
}
