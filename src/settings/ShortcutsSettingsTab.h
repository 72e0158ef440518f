#pragma once

#include "adjustments/KeyBindingStore.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

// The reference table of every keyboard shortcut, grouped by section: the key table's rows.
class ShortcutsListView : public QWidget {
    Q_OBJECT
public:
    using Rows = QList<QPair<QString, QString>>;
    static QList<QPair<QString, Rows>> sections();
    explicit ShortcutsListView(QWidget* parent = nullptr);
};

// Remapping the eleven adjustment shortcuts: "변경" records the next key press (Escape or a
// click elsewhere cancels; a combination another key of the table answers, fixed or remapped, is
// refused and what holds it named).
class ShortcutsCustomView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsCustomView(KeyBindingStore& store, QWidget* parent = nullptr);
    ~ShortcutsCustomView() override;

    std::optional<KeyBindingStore::Action> recordingAction() const { return recording_; }
    void startRecording(KeyBindingStore::Action action);
    void stopRecording();
    QPushButton* resetAllButton() const { return resetAll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void record(const KeyBindingStore::Binding& binding);

    KeyBindingStore& store_;
    std::optional<KeyBindingStore::Action> recording_;
    struct Row {
        QLabel* badge = nullptr;
        QLabel* shortcut = nullptr;
        QPushButton* change = nullptr;
        QPushButton* reset = nullptr;
        QLabel* message = nullptr;
    };
    const Row& rowOf(KeyBindingStore::Action action) const;
    QList<Row> rows_;
    QPushButton* resetAll_ = nullptr;
    bool filtering_ = false;
};

// "단축키": the reference table and the custom shortcuts behind two sub-tab buttons.
class ShortcutsSettingsTab : public QWidget {
    Q_OBJECT
public:
    enum class SubTab { list, custom };
    explicit ShortcutsSettingsTab(QWidget* parent = nullptr);
    void select(SubTab tab);
    SubTab selectedSubTab() const { return selected_; }
    ShortcutsCustomView* customView() const { return custom_; }
    ShortcutsListView* listView() const { return list_; }

private:
    SubTab selected_ = SubTab::list;
    QPushButton* buttons_[2] = {};
    QStackedWidget* stack_ = nullptr;
    ShortcutsCustomView* custom_ = nullptr;
    ShortcutsListView* list_ = nullptr;
};
