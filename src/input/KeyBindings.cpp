#include "input/KeyBindings.h"

#include "model/ColorLabel.h"

#include <algorithm>

namespace KeyBindings {

namespace {

constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto anyMods = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// Key places of the US layout (X11 key codes, evdev + 8), so a key works by place where its
// character differs (another layout, a Hangul or Cyrillic keyboard).
namespace pos {
constexpr quint32 digit1 = 10, digit0 = 19, minus = 20, equal = 21;
constexpr quint32 q = 24, w = 25, e = 26, r = 27, i = 31, o = 32, p = 33, bracketLeft = 34, bracketRight = 35;
constexpr quint32 a = 38, s = 39, d = 40, f = 41, g = 42, h = 43, j = 44, k = 45, l = 46, semicolon = 47,
                  apostrophe = 48;
constexpr quint32 z = 52, x = 53, c = 54, v = 55, comma = 59, slash = 61, space = 65;
}  // namespace pos

quint32 digitPosition(int digit) { return digit == 0 ? pos::digit0 : pos::digit1 + quint32(digit - 1); }

Key key(int qtKey, quint32 position, Qt::KeyboardModifiers mods = none, Qt::KeyboardModifiers optional = none,
        int value = 0) {
    Key k;
    k.key = qtKey;
    k.position = position;
    k.modifiers = mods;
    k.optional = optional;
    k.value = value;
    return k;
}

Key with(Key k, QList<int> alternates) {
    k.alternates = std::move(alternates);
    return k;
}

Key acting(Key k, KeyAction action) {
    k.action = action;
    return k;
}

Key remappable(Key k, const char* remap, bool withShift = false) {
    k.remap = QString::fromLatin1(remap);
    k.withShift = withShift;
    return k;
}

// The shifted symbols of the number row, for key presses that carry no key place.
const int shiftedDigits[10] = {Qt::Key_ParenRight, Qt::Key_Exclam,    Qt::Key_At,        Qt::Key_NumberSign,
                               Qt::Key_Dollar,     Qt::Key_Percent,   Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                               Qt::Key_Asterisk,   Qt::Key_ParenLeft};

Key digitKey(int digit, Qt::KeyboardModifiers optional, int value) {
    return with(key(Qt::Key_0 + digit, digitPosition(digit), none, optional, value), {shiftedDigits[digit]});
}

QList<Binding> buildTable() {
    QList<Binding> t;
    auto row = [&t](const char* id, KeyAction action, QList<Key> keys, const char* label, Section section) -> Binding& {
        Binding b;
        b.id = QString::fromLatin1(id);
        b.action = action;
        b.keys = std::move(keys);
        b.label = QString::fromUtf8(label);
        b.section = section;
        t.append(b);
        return t.last();
    };
    // Rows are tried from the top; the first that answers a press takes it.
    {
        Binding& b = row("exitFullscreen", KeyAction::hideFullscreen,
                         {key(Qt::Key_Escape, 0, none, anyMods), acting(with(key(Qt::Key_Return, 0, ctrl, shift | alt), {Qt::Key_Enter}), KeyAction::hideFullscreen)},
                         "전체화면 닫기", Section::view);
        b.views = unsigned(View::fullscreen);
    }
    {
        Binding& b = row("closeQuickLook", KeyAction::closeQuickLook, {key(Qt::Key_Escape, 0, none, anyMods)},
                         "빠른 보기 닫기", Section::pickAndView);
        b.views = unsigned(View::quickLook);
    }
    // The grid, the list and the filmstrip answer only their own rows (the `views` of each); a key
    // they leave goes nowhere else. Ctrl+0 and Ctrl+Shift+C/V mean the same in every view: a key
    // the help names for fitting or for adjustments must never rate or duplicate files.
    {
        Binding& b = row("zoom", KeyAction::zoomIn,
                         {with(key(Qt::Key_Equal, pos::equal, ctrl, shift | alt), {Qt::Key_Plus}),
                          acting(key(Qt::Key_Minus, pos::minus, ctrl, shift | alt), KeyAction::zoomOut)},
                         "확대 / 축소", Section::view);
        b.repeats = true;
        b.views = mainViews;
    }
    row("zoomFit", KeyAction::zoomFit, {with(key(Qt::Key_0, pos::digit0, ctrl, shift | alt), {Qt::Key_ParenRight})},
        "화면 맞춤", Section::view);
    row("selectAll", KeyAction::selectAll, {key(Qt::Key_A, pos::a, ctrl, shift | alt)}, "전체 선택", Section::selection)
        .views = allViews & ~unsigned(View::filmstrip);
    row("deselectAll", KeyAction::deselectAll, {key(Qt::Key_D, pos::d, ctrl, shift | alt)}, "전체 해제", Section::selection)
        .views = mainViews;
    row("helpCtrl", KeyAction::shortcutHelp, {with(key(Qt::Key_Slash, pos::slash, ctrl, shift | alt), {Qt::Key_Question})},
        "단축키 안내", Section::files)
        .views = mainViews;
    row("undo", KeyAction::undo, {key(Qt::Key_Z, pos::z, ctrl, shift | alt)}, "실행 취소", Section::files).views = mainViews;
    row("fullscreen", KeyAction::showFullscreen, {key(Qt::Key_F, pos::f, ctrl, shift | alt)}, "전체화면",
        Section::view)
        .views = mainViews;
    {
        row("copyAdjustments", KeyAction::copyDevelop,
            {remappable(key(Qt::Key_C, pos::c, ctrl | shift, alt), "copyAdjust")}, "보정값 복사", Section::adjustments);
    }
    row("pasteAdjustments", KeyAction::pasteDevelop, {remappable(key(Qt::Key_V, pos::v, ctrl | shift, alt), "pasteAdjust")},
        "선택된 사진에 보정값 붙여넣기", Section::adjustments);
    row("copyFiles", KeyAction::copyFiles, {key(Qt::Key_C, pos::c, ctrl, alt)}, "파일 복사", Section::files);
    // Ctrl+Shift+X cuts too: no other row takes it.
    row("cutFiles", KeyAction::cutFiles, {key(Qt::Key_X, pos::x, ctrl, shift | alt)}, "파일 잘라내기", Section::files);
    row("pasteFiles", KeyAction::pasteFiles, {key(Qt::Key_V, pos::v, ctrl, alt)}, "파일 붙여넣기", Section::files);
    row("export", KeyAction::exportSheet, {key(Qt::Key_E, pos::e, ctrl, alt)}, "내보내기", Section::files).views = mainViews;
    // The window's menu commands.
    {
        Binding& b = row("openFolder", KeyAction::none, {key(Qt::Key_O, pos::o, ctrl)}, "폴더 열기", Section::files);
        b.menu = true;
    }
    {
        Binding& b = row("openZip", KeyAction::none, {key(Qt::Key_O, pos::o, ctrl | shift)}, "ZIP 파일 열기", Section::files);
        b.menu = true;
    }
    {
        Binding& b = row("exportSelectionFile", KeyAction::none, {key(Qt::Key_E, pos::e, ctrl | shift)}, "셀렉 내보내기",
                         Section::files);
        b.menu = true;
    }
    {
        Binding& b = row("importSelectionFile", KeyAction::none, {key(Qt::Key_I, pos::i, ctrl | shift)}, "셀렉 가져오기",
                         Section::files);
        b.menu = true;
    }
    {
        Binding& b = row("settings", KeyAction::none, {key(Qt::Key_Comma, pos::comma, ctrl)}, "설정", Section::files);
        b.menu = true;
    }
    {
        Binding& b = row("quit", KeyAction::none, {key(Qt::Key_Q, pos::q, ctrl)}, "종료", Section::files);
        b.menu = true;
    }

    // Labels, then ratings, whatever modifiers are held. The main handler takes Shift+1 as 1 by
    // its place; the grid, the list and the strip read the character, so Shift+1 ("!") is no mark.
    {
        QList<Key> keys;
        const ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue};
        for (int d = 6; d <= 9; ++d) keys.append(digitKey(d, anyMods, int(labels[d - 6])));
        row("colorLabel", KeyAction::colorLabel, keys, "컬러 라벨 (빨강 / 노랑 / 초록 / 파랑)", Section::marks)
            .byCharacter = photoViews;
    }
    {
        QList<Key> keys;
        for (int d = 1; d <= 5; ++d) keys.append(digitKey(d, anyMods, d));
        row("rating", KeyAction::rating, keys, "별점 매기기", Section::marks).byCharacter = photoViews;
    }
    row("ratingClear", KeyAction::rating, {digitKey(0, anyMods, 0)}, "별점 제거", Section::marks).byCharacter = photoViews;

    // Adjustments of the focused photo (Ctrl is not looked at, Shift takes the big step).
    const auto adjust = [&row](const char* id, KeyAction action, QList<Key> keys, const char* label) {
        Binding& b = row(id, action, std::move(keys), label, Section::adjustments);
        b.needs = Needs::photo;
        b.views = mainViews;
        return &b;
    };
    // Steps add up while the key is held; the switches and the reset act once.
    adjust("exposure", KeyAction::exposureDown,
           {remappable(key(Qt::Key_BracketLeft, pos::bracketLeft, none, ctrl, -1), "exposureDown"),
            acting(remappable(key(Qt::Key_BracketRight, pos::bracketRight, none, ctrl, 1), "exposureUp"), KeyAction::exposureUp)},
           "노출 ±0.1 EV")->repeats = true;
    adjust("exposureBig", KeyAction::exposureDown,
           {remappable(with(key(Qt::Key_BracketLeft, pos::bracketLeft, shift, ctrl, -5), {Qt::Key_BraceLeft}), "exposureDown", true),
            acting(remappable(with(key(Qt::Key_BracketRight, pos::bracketRight, shift, ctrl, 5), {Qt::Key_BraceRight}), "exposureUp", true),
                   KeyAction::exposureUp)},
           "노출 ±0.5 EV")->repeats = true;
    adjust("temperature", KeyAction::temperatureDown,
           {remappable(key(Qt::Key_Semicolon, pos::semicolon, none, ctrl, -5), "tempCooler"),
            acting(remappable(key(Qt::Key_Apostrophe, pos::apostrophe, none, ctrl, 5), "tempWarmer"), KeyAction::temperatureUp)},
           "색온도 ±5")->repeats = true;
    adjust("temperatureBig", KeyAction::temperatureDown,
           {remappable(with(key(Qt::Key_Semicolon, pos::semicolon, shift, ctrl, -25), {Qt::Key_Colon}), "tempCooler", true),
            acting(remappable(with(key(Qt::Key_Apostrophe, pos::apostrophe, shift, ctrl, 25), {Qt::Key_QuoteDbl}), "tempWarmer", true),
                   KeyAction::temperatureUp)},
           "색온도 ±25")->repeats = true;
    adjust("autoExposure", KeyAction::toggleExposureAuto, {remappable(key(Qt::Key_E, pos::e, alt, ctrl | shift), "autoExposure")},
           "자동 노출 적용");
    adjust("autoWB", KeyAction::toggleWbAuto, {remappable(key(Qt::Key_W, pos::w, alt, ctrl | shift), "autoWB")},
           "자동 화이트밸런스 적용");
    // The list resets the adjustments of its selected photos with R (Alt held or not).
    {
        Binding* b = adjust("resetAdjustments", KeyAction::resetDevelop,
                            {remappable(key(Qt::Key_R, pos::r), "resetAdjustments")}, "현재 사진 보정 리셋");
        b->views = mainViews | unsigned(View::list);
        b->ownOptionalIn = unsigned(View::list);
        b->ownOptional = alt;
    }
    adjust("autoCurve", KeyAction::toggleCurveAuto, {remappable(key(Qt::Key_K, pos::k, alt, ctrl | shift), "autoCurve")},
           "자동 커브 적용");
    {
        Binding* b = adjust("cropMode", KeyAction::toggleCropMode, {remappable(key(Qt::Key_C, pos::c), "cropMode")},
                            "인라인 크롭 모드");
        b->maxSelection = 1;
        b->when = QStringLiteral("사진 1장 선택 시");
    }

    // Space: the video's play and pause, else the pick (rating 5 on and off).
    {
        Binding& b = row("playPause", KeyAction::playPause, {key(Qt::Key_Space, pos::space, none, anyMods)},
                         "재생 / 일시정지", Section::video);
        b.needs = Needs::video;
        b.views = mainViews;
        b.when = QStringLiteral("영상 선택 시");
    }
    {
        Binding& b = row("spacePick", KeyAction::spacePick, {key(Qt::Key_Space, pos::space, none, anyMods)},
                         "스페이스 셀렉 (★5 토글)", Section::pickAndView);
        b.when = QStringLiteral("영상이 아닐 때");
    }

    // The player of a ready video (Ctrl not held).
    const auto video = [&row](const char* id, KeyAction action, QList<Key> keys, const char* label) {
        Binding& b = row(id, action, std::move(keys), label, Section::video);
        b.needs = Needs::readyVideo;
        b.views = mainViews;
        return &b;
    };
    video("jkl", KeyAction::videoScrub,
          {key(Qt::Key_J, pos::j, none, shift | alt, 'j'), key(Qt::Key_K, pos::k, none, shift | alt, 'k'),
           key(Qt::Key_L, pos::l, none, shift | alt, 'l')},
          "역재생 / 정지 / 재생");
    video("exportFrame", KeyAction::exportFrame, {key(Qt::Key_S, pos::s, none, shift | alt)}, "현재 프레임 저장");
    video("jumpToMarker", KeyAction::jumpToIn,
          {key(Qt::Key_I, pos::i, shift, alt), acting(key(Qt::Key_O, pos::o, shift, alt), KeyAction::jumpToOut)},
          "IN / OUT 지점으로 이동");
    video("clearMarker", KeyAction::clearInMarker,
          {key(Qt::Key_I, pos::i, alt), acting(key(Qt::Key_O, pos::o, alt), KeyAction::clearOutMarker)},
          "IN / OUT 마커 개별 해제");
    video("marker", KeyAction::markIn, {key(Qt::Key_I, pos::i), acting(key(Qt::Key_O, pos::o), KeyAction::markOut)},
          "IN / OUT 마커")
        ->when = QStringLiteral("재생할 수 있는 영상 선택 시");
    video("clearMarkers", KeyAction::clearMarkers, {key(Qt::Key_X, pos::x, none, alt)}, "모든 마커 해제")
        ->when = QStringLiteral("재생할 수 있는 영상 선택 시");

    // The strip and the list flip the marks themselves: P picks, G (and X in the strip) flips the G
    // mark without starting an upload.
    {
        Binding& b = row("pickToggle", KeyAction::togglePick, {key(Qt::Key_P, pos::p, none, anyMods)}, "SP 셀렉 토글",
                         Section::pickAndView);
        b.views = unsigned(View::filmstrip);
        b.when = QStringLiteral("필름스트립");
    }
    {
        Binding& b = row("gMarkToggle", KeyAction::toggleGMark,
                         {key(Qt::Key_G, pos::g, none, anyMods), key(Qt::Key_X, pos::x, none, anyMods)},
                         "G 표시 토글", Section::pickAndView);
        b.views = unsigned(View::filmstrip);
        b.when = QStringLiteral("필름스트립");
    }
    {
        Binding& b = row("gMarkToggleList", KeyAction::toggleGMark, {key(Qt::Key_G, pos::g, none, alt)}, "G 표시 토글",
                         Section::pickAndView);
        b.views = unsigned(View::list);
        b.when = QStringLiteral("목록");
    }
    // Viewer and G-Select keys (Ctrl not held).
    {
        Binding& b = row("gSelect", KeyAction::gSelect, {key(Qt::Key_G, pos::g, none, shift | alt)}, "G셀렉 (Drive)",
                         Section::pickAndView);
        b.views = mainViews;
    }
    // The list has H, Shift+H, I and P of these as well.
    const Views mainAndList = mainViews | unsigned(View::list);
    row("histogram", KeyAction::toggleHistogram, {key(Qt::Key_H, pos::h, none, alt)}, "히스토그램",
        Section::pickAndView)
        .views = mainAndList;
    row("clipping", KeyAction::toggleClippingOverlay, {key(Qt::Key_H, pos::h, shift, alt)}, "클리핑 표시",
        Section::pickAndView)
        .views = mainAndList;
    // Shift+I and Alt+I are the video's marker keys only.
    {
        Binding& b = row("metadataOverlay", KeyAction::toggleMetadataOverlay, {key(Qt::Key_I, pos::i)}, "정보 오버레이",
                         Section::pickAndView);
        b.views = mainAndList;
        b.ownOptionalIn = unsigned(View::list);
        b.ownOptional = alt;
        b.when = QStringLiteral("영상이 아닐 때");
    }
    row("clientPen", KeyAction::toggleClientPen, {key(Qt::Key_F, pos::f, none, shift | alt)}, "고객 펜 표시",
        Section::view)
        .views = mainViews;
    row("dualViewer", KeyAction::toggleDualViewer, {key(Qt::Key_D, pos::d, none, shift | alt)}, "듀얼 뷰어",
        Section::view)
        .views = mainViews;
    {
        Binding& b = row("compare", KeyAction::compare, {key(Qt::Key_C, pos::c, none, shift | alt)}, "비교 모드", Section::view);
        b.views = mainViews;
        b.when = QStringLiteral("2~4장 선택 시");
    }
    {
        // In the strip P is the pick; in the list Shift+P is no key.
        Binding& b = row("quickLook", KeyAction::quickLook, {key(Qt::Key_P, pos::p, none, shift | alt)}, "빠른 보기",
                         Section::pickAndView);
        b.views = mainAndList;
        b.ownOptionalIn = unsigned(View::list);
        b.ownOptional = alt;
    }
    row("help", KeyAction::shortcutHelp,
        {with(key(Qt::Key_Question, pos::slash, none, shift | alt), {Qt::Key_Slash})}, "단축키 도움말",
        Section::files)
        .views = mainViews;

    // Navigation and the list's own keys.
    const QList<int> arrows = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    const auto arrowKeys = [&arrows](Qt::KeyboardModifiers mods, Qt::KeyboardModifiers optional) {
        const KeyAction actions[] = {KeyAction::navigateLeft, KeyAction::navigateRight, KeyAction::navigateUp,
                                     KeyAction::navigateDown};
        QList<Key> keys;
        for (int i = 0; i < 4; ++i) keys.append(acting(key(arrows[i], 0, mods, optional), actions[i]));
        return keys;
    };
    // The strip leaves the arrows and Return alone.
    const Views notStrip = allViews & ~unsigned(View::filmstrip);
    const auto navigation = [&](const char* id, QList<Key> keys, const char* label) {
        Binding& b = row(id, KeyAction::navigateRight, std::move(keys), label, Section::navigation);
        b.repeats = true;
        b.views = notStrip;
    };
    navigation("navigate", arrowKeys(none, alt), "사진 이동");
    navigation("navigateRange", arrowKeys(shift, ctrl | alt), "범위 선택");
    navigation("navigateToggle", arrowKeys(ctrl, alt), "개별 선택");
    {
        Binding& b = row("openEntry", KeyAction::openEntry, {with(key(Qt::Key_Return, 0, none, shift | alt), {Qt::Key_Enter})},
                         "폴더 열기 (폴더 선택 시)", Section::navigation);
        b.needs = Needs::folderEntry;
        b.views = notStrip;
        // The grid and the list open a folder with Return whatever is held (Ctrl+Return is
        // fullscreen's elsewhere).
        b.ownOptionalIn = unsigned(View::grid) | unsigned(View::list);
        b.ownOptional = anyMods;
    }
    {
        Binding& b = row("trashSelection", KeyAction::trashSelection,
                         {key(Qt::Key_Delete, 0, none, anyMods), key(Qt::Key_Backspace, 0, none, anyMods)},
                         "선택 사진 휴지통으로 이동", Section::files);
        b.views = unsigned(View::grid) | unsigned(View::filmstrip);
    }
    {
        Binding& b = row("removeSelection", KeyAction::removeSelection,
                         {key(Qt::Key_Delete, 0, none, anyMods), key(Qt::Key_Backspace, 0, none, anyMods)},
                         "선택 사진 제거 (목록에서, 설정에 따라 휴지통으로)", Section::files);
        b.views = mainViews | unsigned(View::list);
    }
    return t;
}

QList<Binding>& mutableTable() {
    static QList<Binding> t = buildTable();
    return t;
}

RemapLookup& remapLookup() {
    static RemapLookup lookup;
    return lookup;
}

// Modifiers that tell keys apart; the keypad flag does not.
Qt::KeyboardModifiers relevant(Qt::KeyboardModifiers m) { return m & anyMods; }

bool needsMet(Needs needs, const KeyContext& c) {
    switch (needs) {
    case Needs::anything: return true;
    case Needs::photo: return c.focusIsPhoto;
    case Needs::video: return c.focusIsVideo || c.focusIsReadyVideo;
    case Needs::readyVideo: return c.focusIsReadyVideo;
    case Needs::folderEntry: return c.focusIsEntry;
    }
    return false;
}

// The key itself, by place or by Qt key; the other keys of a place (the shifted symbols) count
// only when the press carries no place.
bool sameKey(const KeyStroke& s, const Chord& chord, const QList<int>& alternates) {
    if (s.scanCode != 0 && chord.position != 0 && s.scanCode == chord.position) return true;
    if (s.key == chord.key) return true;
    return (s.scanCode == 0 || chord.position == 0) && alternates.contains(s.key);
}

// Whether the key matches and its modifiers are allowed.
bool matches(const KeyStroke& s, const Key& k, bool byCharacter = false,
             std::optional<Qt::KeyboardModifiers> optional = std::nullopt) {
    const Qt::KeyboardModifiers held = relevant(s.modifiers);
    if (const auto user = (k.remap.isEmpty() || !remapLookup()) ? std::nullopt : remapLookup()(k.remap)) {
        // The user's chord answers exactly, the big step with Shift added to it.
        Qt::KeyboardModifiers wanted = user->modifiers;
        if (k.withShift) {
            if (wanted & shift) return false;
            wanted |= shift;
        }
        return sameKey(s, *user, {}) && held == wanted;
    }
    if (byCharacter ? s.key != k.key : !sameKey(s, Chord{k.key, k.position, {}, {}}, k.alternates)) return false;
    if ((held & k.modifiers) != k.modifiers) return false;
    return (held & ~(k.modifiers | optional.value_or(k.optional))) == 0;
}

QString keyName(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar('A' + (key - Qt::Key_A)));
    switch (key) {
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Left: return QStringLiteral("←");
    case Qt::Key_Right: return QStringLiteral("→");
    case Qt::Key_Up: return QStringLiteral("↑");
    case Qt::Key_Down: return QStringLiteral("↓");
    default: break;
    }
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

QString modifierPrefix(Qt::KeyboardModifiers m) {
    QString text;
    if (m & ctrl) text += QStringLiteral("Ctrl + ");
    if (m & shift) text += QStringLiteral("Shift + ");
    if (m & alt) text += QStringLiteral("Alt + ");
    if (m & Qt::MetaModifier) text += QStringLiteral("Meta + ");
    return text;
}

QString chordKeyName(const Chord& c) { return c.text.isEmpty() ? keyName(c.key) : c.text.toUpper(); }

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }

}  // namespace

const char* viewName(View view) {
    switch (view) {
    case View::grid: return "grid";
    case View::list: return "list";
    case View::filmstrip: return "filmstrip";
    case View::preview: return "preview";
    case View::fullscreen: return "fullscreen";
    case View::dualViewer: return "dual viewer";
    case View::quickLook: return "quick look";
    }
    return "";
}

QString sectionTitle(Section section) {
    switch (section) {
    case Section::navigation: return QStringLiteral("탐색");
    case Section::selection: return QStringLiteral("선택");
    case Section::marks: return QStringLiteral("별점 / 라벨");
    case Section::pickAndView: return QStringLiteral("셀렉 / 미리보기");
    case Section::view: return QStringLiteral("보기");
    case Section::adjustments: return QStringLiteral("비파괴 보정 (v8.5+)");
    case Section::files: return QStringLiteral("파일");
    case Section::video: return QStringLiteral("영상 (비디오 파일 선택 시)");
    }
    return {};
}

const QList<Binding>& table() { return mutableTable(); }

const Binding* find(const QString& id) {
    for (const Binding& b : table())
        if (b.id == id) return &b;
    return nullptr;
}

std::optional<Match> match(const KeyStroke& stroke, const KeyContext& context, View view) {
    const QList<Binding>& rows = table();
    for (const Binding& b : rows) {
        if (!(b.views & unsigned(view))) continue;
        if (!needsMet(b.needs, context)) continue;
        if (context.selectionCount < b.minSelection || context.selectionCount > b.maxSelection) continue;
        const bool byCharacter = b.byCharacter & unsigned(view);
        const auto optional = (b.ownOptionalIn & unsigned(view)) ? std::optional(b.ownOptional) : std::nullopt;
        for (int i = 0; i < b.keys.size(); ++i)
            if (matches(stroke, b.keys.at(i), byCharacter, optional)) return Match{&b, i};
    }
    return std::nullopt;
}

Chord effectiveChord(const Key& k) {
    if (!k.remap.isEmpty() && remapLookup())
        if (auto user = remapLookup()(k.remap)) {
            if (k.withShift) user->modifiers |= shift;
            return *user;
        }
    return Chord{k.key, k.position, k.modifiers, {}};
}

QString chordText(const Chord& chord) { return modifierPrefix(chord.modifiers) + chordKeyName(chord); }

QString keyText(const Binding& row) {
    QList<Chord> chords;
    for (const Key& k : row.keys) chords.append(effectiveChord(k));
    if (chords.isEmpty()) return {};
    const Qt::KeyboardModifiers mods = chords.first().modifiers;
    const bool sameMods = std::all_of(chords.cbegin(), chords.cend(), [mods](const Chord& c) { return c.modifiers == mods; });
    if (sameMods && chords.size() == 4 && std::all_of(chords.cbegin(), chords.cend(), [](const Chord& c) { return isArrow(c.key); }))
        return mods ? modifierPrefix(mods) + QStringLiteral("방향키") : QStringLiteral("← → ↑ ↓");
    const bool digits = std::all_of(chords.cbegin(), chords.cend(), [](const Chord& c) {
        return c.text.isEmpty() && c.key >= Qt::Key_0 && c.key <= Qt::Key_9;
    });
    if (sameMods && digits && chords.size() >= 5) {
        bool consecutive = true;
        for (int i = 1; i < chords.size(); ++i) consecutive = consecutive && chords[i].key == chords[i - 1].key + 1;
        if (consecutive)
            return modifierPrefix(mods) + keyName(chords.first().key) + QStringLiteral(" ~ ") + keyName(chords.last().key);
    }
    QStringList parts;
    for (const Chord& c : chords) parts.append(sameMods ? chordKeyName(c) : chordText(c));
    return (sameMods ? modifierPrefix(mods) : QString()) + parts.join(QStringLiteral(" / "));
}

QKeySequence sequence(const QString& id) {
    const Binding* b = find(id);
    if (!b || b->keys.isEmpty()) return {};
    const Chord c = effectiveChord(b->keys.first());
    return QKeySequence(QKeyCombination(c.modifiers, Qt::Key(c.key)));
}

QList<QPair<QString, Lines>> referenceSections() {
    QList<QPair<QString, Lines>> sections;
    for (const Section s : {Section::navigation, Section::selection, Section::marks, Section::pickAndView, Section::view,
                            Section::adjustments, Section::files, Section::video}) {
        Lines lines;
        for (const Binding& b : table())
            if (b.section == s) lines.append(Line{keyText(b), b.label, b.id, b.when});
        sections.append({sectionTitle(s), lines});
    }
    return sections;
}

void setRemapLookup(RemapLookup lookup) { remapLookup() = std::move(lookup); }

std::optional<Match> holderOf(const KeyStroke& chord, const QString& except) {
    for (const Binding& b : table())
        for (int i = 0; i < b.keys.size(); ++i) {
            if (!except.isEmpty() && b.keys.at(i).remap == except) continue;
            if (matches(chord, b.keys.at(i))) return Match{&b, i};
        }
    return std::nullopt;
}

}  // namespace KeyBindings
