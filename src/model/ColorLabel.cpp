#include "model/ColorLabel.h"

#include <array>

namespace {

const std::array<QString, 6>& rawValues() {
    static const std::array<QString, 6> values = {
        QStringLiteral("없음"), QStringLiteral("빨강"), QStringLiteral("노랑"),
        QStringLiteral("초록"), QStringLiteral("파랑"), QStringLiteral("보라"),
    };
    return values;
}

}  // namespace

QString rawValue(ColorLabel label) {
    return rawValues()[static_cast<size_t>(label)];
}

template <>
std::optional<ColorLabel> fromRaw<ColorLabel>(const QString& text) {
    const auto& values = rawValues();
    // Stored texts may arrive decomposed (NFD) from other systems; equal text is equal label.
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == nfc) return static_cast<ColorLabel>(i);
    }
    return std::nullopt;
}

template <>
const QList<ColorLabel>& allCases<ColorLabel>() {
    static const QList<ColorLabel> cases = {ColorLabel::none, ColorLabel::red,  ColorLabel::yellow,
                                            ColorLabel::green, ColorLabel::blue, ColorLabel::purple};
    return cases;
}
