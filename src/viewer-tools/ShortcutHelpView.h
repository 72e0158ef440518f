#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

// The dark panel listing the main window's most used keys in four sections, two per column. It
// only shows the texts it is given (the key table's help rows); any key (or its close button)
// closes it, as its hint says.
class ShortcutHelpView : public QDialog {
    Q_OBJECT
public:
    using Shortcuts = QList<QPair<QString, QString>>;  // key text, description
    using Section = QPair<QString, Shortcuts>;

    // The first half of `sections` goes to the left column, the rest to the right one.
    explicit ShortcutHelpView(const QList<Section>& sections, QWidget* parent = nullptr);

    const QList<Section>& leftColumn() const { return left_; }
    const QList<Section>& rightColumn() const { return right_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* section(const Section& s);

    QList<Section> left_;
    QList<Section> right_;
};
