#include "export/RenameTypes.h"

namespace RenameTypes {

QString label(RenameComponent v) {
    switch (v) {
    case RenameComponent::text: return QStringLiteral("텍스트");
    case RenameComponent::sequence: return QStringLiteral("시퀀스 번호");
    case RenameComponent::date: return QStringLiteral("촬영 날짜");
    case RenameComponent::original: return QStringLiteral("원본 파일명");
    case RenameComponent::camera: return QStringLiteral("카메라 모델");
    }
    return {};
}

QString label(DateFormatOption v) {
    switch (v) {
    case DateFormatOption::yyyymmdd: return QStringLiteral("YYYYMMDD");
    case DateFormatOption::dashSeparated: return QStringLiteral("YYYY-MM-DD");
    case DateFormatOption::yymmdd: return QStringLiteral("YYMMDD");
    case DateFormatOption::dotSeparated: return QStringLiteral("YYYY.MM.DD");
    }
    return {};
}

QString label(RenameTarget v) {
    return v == RenameTarget::selected ? QStringLiteral("선택한 사진만") : QStringLiteral("전체 사진");
}

QString label(SeparatorOption v) {
    switch (v) {
    case SeparatorOption::underscore: return QStringLiteral("_ (언더스코어)");
    case SeparatorOption::dash: return QStringLiteral("- (대시)");
    case SeparatorOption::dot: return QStringLiteral(". (점)");
    case SeparatorOption::none: return QStringLiteral("없음");
    }
    return {};
}

QString joiner(SeparatorOption v) {
    switch (v) {
    case SeparatorOption::underscore: return QStringLiteral("_");
    case SeparatorOption::dash: return QStringLiteral("-");
    case SeparatorOption::dot: return QStringLiteral(".");
    case SeparatorOption::none: return QString();
    }
    return {};
}

QString datePattern(DateFormatOption v) {
    switch (v) {
    case DateFormatOption::yyyymmdd: return QStringLiteral("yyyyMMdd");
    case DateFormatOption::dashSeparated: return QStringLiteral("yyyy-MM-dd");
    case DateFormatOption::yymmdd: return QStringLiteral("yyMMdd");
    case DateFormatOption::dotSeparated: return QStringLiteral("yyyy.MM.dd");
    }
    return {};
}

QString dateSample(DateFormatOption v) {
    switch (v) {
    case DateFormatOption::yyyymmdd: return QStringLiteral("20260322");
    case DateFormatOption::dashSeparated: return QStringLiteral("2026-03-22");
    case DateFormatOption::yymmdd: return QStringLiteral("260322");
    case DateFormatOption::dotSeparated: return QStringLiteral("2026.03.22");
    }
    return {};
}

QString part(const RenameComponentItem& item) {
    switch (item.type) {
    case RenameComponent::text: return item.textValue;
    case RenameComponent::sequence: return QStringLiteral("{seq}");
    case RenameComponent::date: return QStringLiteral("{date}");
    case RenameComponent::original: return QStringLiteral("{original}");
    case RenameComponent::camera: return QStringLiteral("{camera}");
    }
    return {};
}

template <typename E>
std::optional<E> fromRaw(const QList<E>& all, const QString& raw, QString (*labelOf)(E)) {
    for (E e : all)
        if (labelOf(e) == raw)
            return e;
    return std::nullopt;
}

std::optional<RenameComponent> componentFromRaw(const QString& raw) { return fromRaw<RenameComponent>(components(), raw, &label); }
std::optional<DateFormatOption> dateFormatFromRaw(const QString& raw) { return fromRaw<DateFormatOption>(dateFormats(), raw, &label); }
std::optional<SeparatorOption> separatorFromRaw(const QString& raw) { return fromRaw<SeparatorOption>(separators(), raw, &joiner); }
std::optional<RenameTarget> targetFromRaw(const QString& raw) { return fromRaw<RenameTarget>(targets(), raw, &label); }

const QList<RenameComponent>& components() {
    static const QList<RenameComponent> all{RenameComponent::text, RenameComponent::sequence, RenameComponent::date,
                                            RenameComponent::original, RenameComponent::camera};
    return all;
}
const QList<DateFormatOption>& dateFormats() {
    static const QList<DateFormatOption> all{DateFormatOption::yyyymmdd, DateFormatOption::dashSeparated,
                                             DateFormatOption::yymmdd, DateFormatOption::dotSeparated};
    return all;
}
const QList<SeparatorOption>& separators() {
    static const QList<SeparatorOption> all{SeparatorOption::underscore, SeparatorOption::dash, SeparatorOption::dot,
                                            SeparatorOption::none};
    return all;
}
const QList<RenameTarget>& targets() {
    static const QList<RenameTarget> all{RenameTarget::selected, RenameTarget::all};
    return all;
}

QString builtPattern(const QList<RenameComponentItem>& items, SeparatorOption separator) {
    QStringList parts;
    for (const RenameComponentItem& item : items) {
        const QString p = part(item);
        if (!p.isEmpty())
            parts << p;
    }
    return parts.join(joiner(separator));
}

}  // namespace RenameTypes

namespace {
std::optional<int> positionOf(const QList<RenameComponentItem>& items, const QUuid& id) {
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).id == id)
            return i;
    return std::nullopt;
}
}  // namespace

void CompReorderDropDelegate::dropEntered() {
    if (!draggingID || *draggingID == targetID)
        return;  // no line over the dragged row itself
    const auto from = positionOf(components, *draggingID);
    const auto to = positionOf(components, targetID);
    if (!from || !to)
        return;
    // Moving down the line goes below the target row, moving up above it.
    dropInsertIndex = *from < *to ? *to + 1 : *to;
}

void CompReorderDropDelegate::dropExited() {
    dropInsertIndex.reset();
}

bool CompReorderDropDelegate::performDrop() {
    if (!draggingID) {
        dropInsertIndex.reset();
        return false;
    }
    const auto from = positionOf(components, *draggingID);
    const auto to = positionOf(components, targetID);
    if (from && to && *from != *to)
        components.move(*from, *to);  // the dragged item ends at the target's position
    draggingID.reset();
    dropInsertIndex.reset();
    return true;
}
