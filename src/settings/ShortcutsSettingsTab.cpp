#include "settings/ShortcutsSettingsTab.h"

#include "input/KeyBindings.h"
#include "input/KeyboardMap.h"
#include "settings/SettingsBinding.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace SettingsBinding;

// ---- reference table ------------------------------------------------------------------------------

QList<QPair<QString, ShortcutsListView::Rows>> ShortcutsListView::sections() {
    // The key table's rows as the keys stand now (a remapped key shows its new chord); the
    // selection section starts with the mouse.
    QList<QPair<QString, Rows>> result;
    for (const auto& [title, lines] : KeyBindings::referenceSections()) {
        Rows rows;
        if (title == KeyBindings::sectionTitle(KeyBindings::Section::selection))
            rows = {{QStringLiteral("클릭"), QStringLiteral("단일 선택")},
                    {QStringLiteral("Ctrl + 클릭"), QStringLiteral("개별 추가/해제")},
                    {QStringLiteral("Shift + 클릭"), QStringLiteral("범위 선택")}};
        for (const KeyBindings::Line& line : lines)
            rows.append({line.keys, line.when.isEmpty() ? line.label : line.label + QStringLiteral(" — ") + line.when});
        result.append({title, rows});
    }
    return result;
}

ShortcutsListView::ShortcutsListView(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = scrollPage(this, 16);
    page->addWidget(note(QStringLiteral("사용 가능한 모든 단축키"), 12, SettingsBinding::secondary, this));
    for (const auto& section : sections()) {
        QVBoxLayout* col = nullptr;
        QGroupBox* box = group(section.first, &col, this, 0);
        for (int i = 0; i < section.second.size(); ++i) {
            auto* row = new QWidget(box);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 4, 0, 4);
            auto* keys = new QLabel(section.second[i].first, row);
            keys->setFixedWidth(180);
            keys->setStyleSheet(QStringLiteral("font-family: monospace; font-weight: 500;"));
            h->addWidget(keys);
            h->addWidget(note(section.second[i].second, 12, SettingsBinding::secondary, row), 1);
            col->addWidget(row);
            if (i + 1 < section.second.size()) col->addWidget(divider(box));
        }
        page->addWidget(box);
    }
    page->addStretch(1);
}

// ---- custom shortcuts -----------------------------------------------------------------------------

ShortcutsCustomView::ShortcutsCustomView(KeyBindingStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    QVBoxLayout* page = scrollPage(this, 16);
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("단축키 커스텀"), this);
    QFont f = heading->font();
    f.setPointSize(13);
    f.setBold(true);
    heading->setFont(f);
    texts->addWidget(heading);
    texts->addWidget(note(QStringLiteral("아래 핵심 단축키를 원하는 키로 재매핑할 수 있습니다. 나머지는 기본값 고정."), 11,
                          SettingsBinding::secondary, this));
    header->addLayout(texts, 1);
    resetAll_ = new QPushButton(QStringLiteral("모두 기본값으로"), this);
    resetAll_->setObjectName(QStringLiteral("resetAllShortcuts"));
    connect(resetAll_, &QPushButton::clicked, this, [this] {
        stopRecording();
        store_.resetAll();
    });
    header->addWidget(resetAll_, 0, Qt::AlignTop);
    page->addLayout(header);

    QVBoxLayout* col = nullptr;
    QGroupBox* box = group(QStringLiteral("재매핑 가능한 단축키"), &col, this, 0);
    const auto& actions = KeyBindingStore::allActions();
    for (int i = 0; i < int(actions.size()); ++i) {
        const KeyBindingStore::Action action = actions[i];
        auto* line = new QWidget(box);
        auto* v = new QVBoxLayout(line);
        v->setContentsMargins(0, 6, 0, 6);
        v->setSpacing(4);
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        v->addLayout(h);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(new QLabel(KeyBindingStore::displayName(action), line));
        Row row;
        row.badge = note(QString(), 9, SettingsBinding::secondary, line);
        names->addWidget(row.badge);
        h->addLayout(names, 1);
        row.shortcut = new QLabel(line);
        row.shortcut->setObjectName(QStringLiteral("shortcut_") + KeyBindingStore::rawValue(action));
        row.shortcut->setFixedWidth(140);
        row.shortcut->setAlignment(Qt::AlignCenter);
        h->addWidget(row.shortcut);
        row.change = new QPushButton(line);
        row.change->setObjectName(QStringLiteral("change_") + KeyBindingStore::rawValue(action));
        connect(row.change, &QPushButton::clicked, this, [this, action] {
            if (recording_ == action) stopRecording();
            else startRecording(action);
        });
        h->addWidget(row.change);
        row.reset = new QPushButton(QStringLiteral("기본값"), line);
        row.reset->setObjectName(QStringLiteral("default_") + KeyBindingStore::rawValue(action));
        connect(row.reset, &QPushButton::clicked, this, [this, action] { store_.setBinding(std::nullopt, action); });
        h->addWidget(row.reset);
        // A refused key is said right under its row, where the person is looking.
        row.message = note(QString(), 11, QStringLiteral("#ff3b30"), line);
        row.message->setObjectName(QStringLiteral("shortcutMessage"));
        row.message->setWordWrap(true);
        row.message->hide();
        v->addWidget(row.message);
        col->addWidget(line);
        if (i + 1 < int(actions.size())) col->addWidget(divider(box));
        rows_ << row;
    }
    page->addWidget(box);

    QVBoxLayout* help = nullptr;
    page->addWidget(group(QStringLiteral("안내"), &help, this, 6));
    for (const char* line : {"• 변경 버튼을 누르고 원하는 단축키 조합을 한 번 누르세요. ESC 또는 다른 곳 클릭은 취소입니다.",
                             "• 이미 다른 액션에 쓰이는 조합은 거절되고 그 액션의 이름이 표시됩니다 — 권장: 수정자 키(Alt/Shift) 조합.",
                             "• 기본값으로 복원하려면 '기본값' 버튼을 눌러주세요."})
        help->addWidget(note(QString::fromUtf8(line), 11, SettingsBinding::secondary, help->parentWidget()));
    page->addStretch(1);
    connect(&store_, &KeyBindingStore::changed, this, &ShortcutsCustomView::refresh);
    refresh();
}

ShortcutsCustomView::~ShortcutsCustomView() {
    if (filtering_) qApp->removeEventFilter(this);
}

void ShortcutsCustomView::refresh() {
    const auto& actions = KeyBindingStore::allActions();
    for (int i = 0; i < int(actions.size()); ++i) {
        const KeyBindingStore::Action a = actions[i];
        const bool custom = store_.overrides().contains(a);
        const bool recording = recording_ == a;
        Row& r = rows_[i];
        r.badge->setText(custom ? QStringLiteral("커스텀") : QStringLiteral("기본값"));
        r.badge->setStyleSheet(custom ? QStringLiteral("color: #ff9500; font-weight: bold;") : QString());
        r.shortcut->setText(recording ? QStringLiteral("키를 누르세요...") : store_.binding(a).displayLabel());
        r.shortcut->setStyleSheet(
            QStringLiteral("font-family: monospace; font-weight: 600; padding: 4px 10px; border-radius: 5px; %1")
                .arg(recording ? QStringLiteral("color: white; background: palette(highlight);")
                               : custom ? QStringLiteral("color: #ff9500; background: rgba(128,128,128,31);")
                                        : QStringLiteral("background: rgba(128,128,128,31);")));
        r.change->setText(recording ? QStringLiteral("취소") : QStringLiteral("변경"));
        r.reset->setEnabled(custom);
    }
    resetAll_->setEnabled(!store_.overrides().isEmpty());
}

void ShortcutsCustomView::startRecording(KeyBindingStore::Action action) {
    recording_ = action;
    for (Row& r : rows_) r.message->hide();
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    refresh();
}

void ShortcutsCustomView::stopRecording() {
    recording_.reset();
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    refresh();
}

void ShortcutsCustomView::record(const KeyBindingStore::Binding& binding) {
    const KeyBindingStore::Action action = *recording_;
    // A chord that another key of the table answers (a fixed key such as "1", or another
    // action's) is refused, naming what holds it.
    if (const auto chord = KeyBindingStore::chordOf(binding)) {
        KeyStroke stroke;
        stroke.key = chord->key;
        stroke.modifiers = chord->modifiers;
        stroke.scanCode = chord->position;
        if (const auto holder = KeyBindings::holderOf(stroke, KeyBindingStore::rawValue(action))) {
            const auto other = KeyBindingStore::actionFromRawValue(holder->key().remap);
            const QString name = other ? KeyBindingStore::displayName(*other) : holder->row->label;
            stopRecording();
            QLabel* message = rowOf(action).message;
            message->setText(QStringLiteral("'") + binding.displayLabel() + QStringLiteral("' 은(는) 이미 '") + name +
                             QStringLiteral("'에 쓰이고 있습니다"));
            message->show();
            // Brought into view should the row sit at the edge of the scrolled page.
            for (QWidget* w = message; w; w = w->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(message->parentWidget(), 0, 20);
                    break;
                }
            return;
        }
    }
    stopRecording();
    store_.setBinding(binding, action);
}

bool ShortcutsCustomView::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The window's own shortcuts do not fire while a key is being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            stopRecording();
            return true;
        }
        switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
            return true;  // a modifier alone records nothing
        default: break;
        }
        if (const auto binding = KeyBindingStore::Binding::fromKeyStroke(KeyStroke::from(*key))) record(*binding);
        else stopRecording();
        return true;
    }
    case QEvent::KeyRelease: return true;
    case QEvent::MouseButtonPress: {
        // A click anywhere but on the recording row's own button ends the recording unbound.
        const int index = int(std::find(KeyBindingStore::allActions().begin(), KeyBindingStore::allActions().end(), *recording_) -
                              KeyBindingStore::allActions().begin());
        if (watched != rows_[index].change) stopRecording();
        return false;
    }
    default: return false;
    }
}

const ShortcutsCustomView::Row& ShortcutsCustomView::rowOf(KeyBindingStore::Action action) const {
    const auto& all = KeyBindingStore::allActions();
    return rows_[int(std::find(all.begin(), all.end(), action) - all.begin())];
}

// ---- the tab --------------------------------------------------------------------------------------

ShortcutsSettingsTab::ShortcutsSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 16, 20, 8);
    bar->setSpacing(8);
    const char* labels[] = {"단축키 안내", "커스텀"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(labels[i]), this);
        b->setObjectName(i == 0 ? QStringLiteral("subTabList") : QStringLiteral("subTabCustom"));
        b->setFlat(true);
        const SubTab tab = i == 0 ? SubTab::list : SubTab::custom;
        connect(b, &QPushButton::clicked, this, [this, tab] { select(tab); });
        bar->addWidget(b);
        buttons_[i] = b;
    }
    bar->addStretch(1);
    col->addLayout(bar);
    col->addWidget(divider(this));
    stack_ = new QStackedWidget(this);
    col->addWidget(stack_, 1);
    select(SubTab::list);
}

void ShortcutsSettingsTab::select(SubTab tab) {
    selected_ = tab;
    // The custom view is made anew each time, so no recording survives a switch.
    if (custom_) {
        stack_->removeWidget(custom_);
        custom_->deleteLater();
        custom_ = nullptr;
    }
    // The list is printed anew too, so a key remapped in the custom view shows its new chord.
    if (list_) {
        stack_->removeWidget(list_);
        list_->deleteLater();
        list_ = nullptr;
    }
    if (tab == SubTab::custom) {
        custom_ = new ShortcutsCustomView(KeyBindingStore::shared(), stack_);
        stack_->addWidget(custom_);
        stack_->setCurrentWidget(custom_);
    } else {
        list_ = new ShortcutsListView(stack_);
        stack_->addWidget(list_);
        stack_->setCurrentWidget(list_);
    }
    for (int i = 0; i < 2; ++i) {
        const bool on = (i == 0) == (tab == SubTab::list);
        buttons_[i]->setStyleSheet(
            on ? QStringLiteral("QPushButton { color: white; background: palette(highlight); border-radius: 12px; padding: 6px 14px; font-weight: 600; }")
               : QStringLiteral("QPushButton { color: palette(placeholder-text); background: rgba(128,128,128,38); border-radius: 12px; "
                                "padding: 6px 14px; font-weight: 600; }"));
    }
}
