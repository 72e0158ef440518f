#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

// The dark panel listing the main window's most used keys in four sections, two per column. It
// only shows texts; any key (or its close button) closes it, as its hint says.
class ShortcutHelpView : public QDialog {
    Q_OBJECT
public:
    using Shortcuts = QList<QPair<QString, QString>>;  // key text, description
    using Section = QPair<QString, Shortcuts>;

    explicit ShortcutHelpView(QWidget* parent = nullptr);

    static QList<Section> leftColumn();
    static QList<Section> rightColumn();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* section(const Section& s);
};
