#include "adjustments/KeyBindingStore.h"

#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Positional key codes of the stored format (its US-layout places), the X11 key code of the same
// place (evdev + 8), the key's unshifted character and the Qt keys that stand for it.
struct KeyRow {
    int code;
    quint32 x11;
    char ch;
    int qtKey;
    int qtShifted;
};

constexpr KeyRow kKeys[] = {
    {0, 38, 'a', Qt::Key_A, 0},          {1, 39, 's', Qt::Key_S, 0},         {2, 40, 'd', Qt::Key_D, 0},
    {3, 41, 'f', Qt::Key_F, 0},          {4, 43, 'h', Qt::Key_H, 0},         {5, 42, 'g', Qt::Key_G, 0},
    {6, 52, 'z', Qt::Key_Z, 0},          {7, 53, 'x', Qt::Key_X, 0},         {8, 54, 'c', Qt::Key_C, 0},
    {9, 55, 'v', Qt::Key_V, 0},          {11, 56, 'b', Qt::Key_B, 0},        {12, 24, 'q', Qt::Key_Q, 0},
    {13, 25, 'w', Qt::Key_W, 0},         {14, 26, 'e', Qt::Key_E, 0},        {15, 27, 'r', Qt::Key_R, 0},
    {16, 29, 'y', Qt::Key_Y, 0},         {17, 28, 't', Qt::Key_T, 0},        {18, 10, '1', Qt::Key_1, Qt::Key_Exclam},
    {19, 11, '2', Qt::Key_2, Qt::Key_At}, {20, 12, '3', Qt::Key_3, Qt::Key_NumberSign},
    {21, 13, '4', Qt::Key_4, Qt::Key_Dollar},                               {22, 15, '6', Qt::Key_6, Qt::Key_AsciiCircum},
    {23, 14, '5', Qt::Key_5, Qt::Key_Percent},                              {24, 21, '=', Qt::Key_Equal, Qt::Key_Plus},
    {25, 18, '9', Qt::Key_9, Qt::Key_ParenLeft},                            {26, 16, '7', Qt::Key_7, Qt::Key_Ampersand},
    {27, 20, '-', Qt::Key_Minus, Qt::Key_Underscore},                       {28, 17, '8', Qt::Key_8, Qt::Key_Asterisk},
    {29, 19, '0', Qt::Key_0, Qt::Key_ParenRight},                           {30, 35, ']', Qt::Key_BracketRight, Qt::Key_BraceRight},
    {31, 32, 'o', Qt::Key_O, 0},         {32, 30, 'u', Qt::Key_U, 0},        {33, 34, '[', Qt::Key_BracketLeft, Qt::Key_BraceLeft},
    {34, 31, 'i', Qt::Key_I, 0},         {35, 33, 'p', Qt::Key_P, 0},        {37, 46, 'l', Qt::Key_L, 0},
    {38, 44, 'j', Qt::Key_J, 0},         {39, 48, '\'', Qt::Key_Apostrophe, Qt::Key_QuoteDbl},
    {40, 45, 'k', Qt::Key_K, 0},         {41, 47, ';', Qt::Key_Semicolon, Qt::Key_Colon},
    {42, 51, '\\', Qt::Key_Backslash, Qt::Key_Bar},                         {43, 59, ',', Qt::Key_Comma, Qt::Key_Less},
    {44, 61, '/', Qt::Key_Slash, Qt::Key_Question},                         {45, 57, 'n', Qt::Key_N, 0},
    {46, 58, 'm', Qt::Key_M, 0},         {47, 60, '.', Qt::Key_Period, Qt::Key_Greater},
    {49, 65, ' ', Qt::Key_Space, 0},     {50, 49, '`', Qt::Key_QuoteLeft, Qt::Key_AsciiTilde},
};

const KeyRow* rowOfCode(int code) {
    for (const KeyRow& r : kKeys)
        if (r.code == code) return &r;
    return nullptr;
}

int modifierBits(Qt::KeyboardModifiers m) {
    int bits = 0;
    if (m & Qt::ControlModifier) bits |= KeyBindingStore::Binding::command;
    if (m & Qt::ShiftModifier) bits |= KeyBindingStore::Binding::shift;
    if (m & Qt::AltModifier) bits |= KeyBindingStore::Binding::option;
    if (m & Qt::MetaModifier) bits |= KeyBindingStore::Binding::control;
    return bits;
}

}  // namespace

// ---- actions -------------------------------------------------------------------------------------

const std::vector<KeyBindingStore::Action>& KeyBindingStore::allActions() {
    static const std::vector<Action> all{Action::exposureDown, Action::exposureUp,     Action::tempCooler,
                                         Action::tempWarmer,   Action::autoExposure,   Action::autoWB,
                                         Action::autoCurve,    Action::resetAdjustments, Action::cropMode,
                                         Action::copyAdjust,   Action::pasteAdjust};
    return all;
}

QString KeyBindingStore::rawValue(Action a) {
    switch (a) {
    case Action::exposureDown: return QStringLiteral("exposureDown");
    case Action::exposureUp: return QStringLiteral("exposureUp");
    case Action::tempCooler: return QStringLiteral("tempCooler");
    case Action::tempWarmer: return QStringLiteral("tempWarmer");
    case Action::autoExposure: return QStringLiteral("autoExposure");
    case Action::autoWB: return QStringLiteral("autoWB");
    case Action::autoCurve: return QStringLiteral("autoCurve");
    case Action::resetAdjustments: return QStringLiteral("resetAdjustments");
    case Action::cropMode: return QStringLiteral("cropMode");
    case Action::copyAdjust: return QStringLiteral("copyAdjust");
    case Action::pasteAdjust: return QStringLiteral("pasteAdjust");
    }
    return {};
}

std::optional<KeyBindingStore::Action> KeyBindingStore::actionFromRawValue(const QString& text) {
    for (const Action a : allActions())
        if (rawValue(a) == text) return a;
    return std::nullopt;
}

QString KeyBindingStore::displayName(Action a) {
    switch (a) {
    case Action::exposureDown: return QStringLiteral("노출 내리기");
    case Action::exposureUp: return QStringLiteral("노출 올리기");
    case Action::tempCooler: return QStringLiteral("색온도 차갑게");
    case Action::tempWarmer: return QStringLiteral("색온도 따뜻하게");
    case Action::autoExposure: return QStringLiteral("자동 노출 적용");
    case Action::autoWB: return QStringLiteral("자동 화이트밸런스 적용");
    case Action::autoCurve: return QStringLiteral("자동 커브 적용");
    case Action::resetAdjustments: return QStringLiteral("현재 사진 보정 리셋");
    case Action::cropMode: return QStringLiteral("인라인 크롭 모드");
    case Action::copyAdjust: return QStringLiteral("보정값 복사");
    case Action::pasteAdjust: return QStringLiteral("보정값 붙여넣기");
    }
    return {};
}

KeyBindingStore::Binding KeyBindingStore::builtInBinding(Action a) {
    using B = Binding;
    switch (a) {
    case Action::exposureDown: return {QStringLiteral("["), 33, 0};
    case Action::exposureUp: return {QStringLiteral("]"), 30, 0};
    case Action::tempCooler: return {QStringLiteral(";"), 41, 0};
    case Action::tempWarmer: return {QStringLiteral("'"), 39, 0};
    case Action::autoExposure: return {QStringLiteral("e"), 14, B::option};
    case Action::autoWB: return {QStringLiteral("w"), 13, B::option};
    case Action::autoCurve: return {QStringLiteral("k"), 40, B::option};
    case Action::resetAdjustments: return {QStringLiteral("r"), 15, 0};
    case Action::cropMode: return {QStringLiteral("c"), 8, 0};
    case Action::copyAdjust: return {QStringLiteral("c"), 8, B::command | B::shift};
    case Action::pasteAdjust: return {QStringLiteral("v"), 9, B::command | B::shift};
    }
    return {};
}

// ---- bindings ------------------------------------------------------------------------------------

QString KeyBindingStore::Binding::displayLabel() const {
    QStringList parts;
    if (modifiers & command) parts << QStringLiteral("Ctrl");
    if (modifiers & option) parts << QStringLiteral("Alt");
    if (modifiers & shift) parts << QStringLiteral("Shift");
    if (modifiers & control) parts << QStringLiteral("Meta");
    if (!key.isEmpty()) parts << key.toUpper();
    return parts.join(QLatin1Char('+'));
}

QByteArray KeyBindingStore::Binding::toJSON() const {
    Json o = Json::object();
    o["key"] = key.toStdString();
    o["keyCode"] = keyCode;
    o["modifiers"] = modifiers;
    return QByteArray::fromStdString(o.dump());
}

std::optional<KeyBindingStore::Binding> KeyBindingStore::Binding::fromJSON(const QByteArray& json) {
    const Json o = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (o.is_discarded() || !o.is_object()) return std::nullopt;
    const auto key = o.find("key"), code = o.find("keyCode"), mods = o.find("modifiers");
    if (key == o.end() || !key->is_string() || code == o.end() || !code->is_number_integer() || mods == o.end() ||
        !mods->is_number_integer())
        return std::nullopt;
    return Binding{QString::fromStdString(key->get<std::string>()), code->get<int>(), mods->get<int>()};
}

std::optional<int> KeyBindingStore::keyCodeOf(const KeyStroke& s) {
    if (s.scanCode != 0)
        for (const KeyRow& r : kKeys)
            if (r.x11 == s.scanCode) return r.code;
    for (const KeyRow& r : kKeys)
        if (r.qtKey == s.key || (r.qtShifted != 0 && r.qtShifted == s.key)) return r.code;
    return std::nullopt;
}

std::optional<KeyBindingStore::Binding> KeyBindingStore::Binding::fromKeyStroke(const KeyStroke& s) {
    const auto code = keyCodeOf(s);
    if (!code) return std::nullopt;
    const KeyRow* row = rowOfCode(*code);
    return Binding{row ? QString(QLatin1Char(row->ch)) : QString(), *code, modifierBits(s.modifiers)};
}

// ---- the store -----------------------------------------------------------------------------------

KeyBindingStore& KeyBindingStore::shared() {
    static KeyBindingStore* store = new KeyBindingStore(UserDefaults::standard());
    return *store;
}

KeyBindingStore::KeyBindingStore(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    load();
}

void KeyBindingStore::load() {
    for (const Action a : allActions()) {
        const auto data = defaults_.data(QLatin1String(prefix) + rawValue(a));
        if (!data) continue;
        // A value that does not read stays stored; setting or resetting the action replaces it.
        if (const auto b = Binding::fromJSON(*data)) overrides_.insert(a, *b);
    }
}

KeyBindingStore::Binding KeyBindingStore::binding(Action a) const { return overrides_.value(a, builtInBinding(a)); }

void KeyBindingStore::setBinding(const std::optional<Binding>& binding, Action a) {
    const QString key = QLatin1String(prefix) + rawValue(a);
    if (binding) {
        overrides_.insert(a, *binding);
        defaults_.setData(key, binding->toJSON());
    } else {
        overrides_.remove(a);
        defaults_.removeObject(key);
    }
    emit changed();
}

void KeyBindingStore::resetAll() {
    for (const Action a : allActions()) defaults_.removeObject(QLatin1String(prefix) + rawValue(a));
    overrides_.clear();
    emit changed();
}

std::optional<KeyBindings::Chord> KeyBindingStore::chordOf(const Binding& b) {
    const KeyRow* row = rowOfCode(b.keyCode);
    if (!row) return std::nullopt;
    Qt::KeyboardModifiers mods;
    if (b.modifiers & Binding::command) mods |= Qt::ControlModifier;
    if (b.modifiers & Binding::shift) mods |= Qt::ShiftModifier;
    if (b.modifiers & Binding::option) mods |= Qt::AltModifier;
    if (b.modifiers & Binding::control) mods |= Qt::MetaModifier;
    return KeyBindings::Chord{row->qtKey, row->x11, mods, b.key};
}

void KeyBindingStore::installIntoKeyboardMap() {
    KeyBindings::setRemapLookup([this](const QString& remap) -> std::optional<KeyBindings::Chord> {
        const auto action = actionFromRawValue(remap);
        if (!action) return std::nullopt;
        const auto it = overrides_.constFind(*action);
        if (it == overrides_.constEnd()) return std::nullopt;
        return chordOf(*it);
    });
}

// ---- panel state ---------------------------------------------------------------------------------

AdjustmentPanelState& AdjustmentPanelState::shared() {
    static AdjustmentPanelState* state = new AdjustmentPanelState;
    return *state;
}

void AdjustmentPanelState::setExpanded(bool on) {
    if (expanded_ == on) return;
    expanded_ = on;
    emit expandedChanged(on);
}
