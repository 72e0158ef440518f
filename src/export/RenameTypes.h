#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The batch-rename sheet's vocabulary. Raw values are the labels the sheet shows.
enum class RenameComponent { text, sequence, date, original, camera };
enum class DateFormatOption { yyyymmdd, dashSeparated, yymmdd, dotSeparated };
enum class SeparatorOption { underscore, dash, dot, none };
enum class RenameTarget { selected, all };

// One part of the new name; new items start with empty text.
struct RenameComponentItem {
    QUuid id = QUuid::createUuid();
    RenameComponent type = RenameComponent::text;
    QString textValue;
};

namespace RenameTypes {

QString label(RenameComponent v);      // "텍스트", "시퀀스 번호", "촬영 날짜", "원본 파일명", "카메라 모델"
QString label(DateFormatOption v);     // "YYYYMMDD", ...
QString label(RenameTarget v);         // "선택한 사진만", "전체 사진"
QString label(SeparatorOption v);      // "_ (언더스코어)", "- (대시)", ". (점)", "없음"
QString joiner(SeparatorOption v);     // "_", "-", ".", ""
QString datePattern(DateFormatOption v);  // "yyyyMMdd", "yyyy-MM-dd", "yyMMdd", "yyyy.MM.dd"
QString dateSample(DateFormatOption v);   // "20260322", "2026-03-22", "260322", "2026.03.22"
// The token a component puts into the pattern; a text component gives its text.
QString part(const RenameComponentItem& item);

// Case from a raw value, exact match only.
std::optional<RenameComponent> componentFromRaw(const QString& raw);
std::optional<DateFormatOption> dateFormatFromRaw(const QString& raw);
std::optional<SeparatorOption> separatorFromRaw(const QString& raw);
std::optional<RenameTarget> targetFromRaw(const QString& raw);

const QList<RenameComponent>& components();
const QList<DateFormatOption>& dateFormats();
const QList<SeparatorOption>& separators();
const QList<RenameTarget>& targets();

// The pattern of the components: their parts in order, empty ones left out, joined by the separator.
QString builtPattern(const QList<RenameComponentItem>& items, SeparatorOption separator);

}  // namespace RenameTypes

// Reordering of the name components by drag and drop: a dragged row dropped on another takes its
// place (the insertion line shows where), the rows between shift towards where it came from.
struct CompReorderDropDelegate {
    QUuid targetID;
    QList<RenameComponentItem>& components;
    std::optional<QUuid>& draggingID;
    std::optional<int>& dropInsertIndex;

    void dropEntered();
    void dropExited();
    // True when a drag of one of these rows was dropped (moved or not).
    bool performDrop();
};
