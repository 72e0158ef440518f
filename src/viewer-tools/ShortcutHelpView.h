#pragma once

#include <QDialog>
#include <QList>
#include <QString>

// The dark panel listing the keys of the main window by section, in three columns (scrolled when
// the window is too short for them). It only shows the texts it is given (every row of the key
// table); any key (or its close button) closes it, as its hint says.
class ShortcutHelpView : public QDialog {
    Q_OBJECT
public:
    struct Shortcut {
        QString keys;
        QString description;
        QString when;  // the case in which the key means this (another row has it otherwise)
    };
    using Shortcuts = QList<Shortcut>;
    struct Section {
        QString title;
        Shortcuts shortcuts;
    };

    // The sections in order, top to bottom and then left to right, in columns of about equal height.
    explicit ShortcutHelpView(const QList<Section>& sections, QWidget* parent = nullptr);

    const QList<QList<Section>>& columns() const { return columns_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* section(const Section& s, QWidget* parent);

    QList<QList<Section>> columns_;
};
