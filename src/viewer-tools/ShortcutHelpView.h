#pragma once

#include <QDialog>
#include <QList>
#include <QString>

// The dark panel of the most used keys of the main window: two columns of titled sections, each
// row a key text in a column of its own and what the key does. It only shows the texts it is given;
// any key (or its close button) closes it, as its hint says.
class ShortcutHelpView : public QDialog {
    Q_OBJECT
public:
    struct Shortcut {
        QString keys;
        QString description;
    };
    using Shortcuts = QList<Shortcut>;
    struct Section {
        QString title;
        Shortcuts shortcuts;
    };

    ShortcutHelpView(const QList<Section>& leftColumn, const QList<Section>& rightColumn, QWidget* parent = nullptr);

    const QList<Section>& leftColumn() const { return left_; }
    const QList<Section>& rightColumn() const { return right_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* column(const QList<Section>& sections, QWidget* parent);
    QWidget* section(const Section& s, QWidget* parent);

    QList<Section> left_;
    QList<Section> right_;
    QWidget* panel_ = nullptr;
};
