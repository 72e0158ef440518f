#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// Small pieces the export and rename sheets are built from.
namespace ExportWidgets {

// Named system colours of the sheets.
QColor orange();
QColor green();
QColor blue();
QColor red();
QColor purple();
QColor secondary(const QWidget* w);

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospace = false);
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
              const QColor& color = QColor(), bool monospace = false);
// A bundled symbol as a label.
QLabel* symbol(const QString& name, const QColor& color, int size);
QIcon icon(const QString& name, const QColor& color, int size);
// "rgba(r,g,b,a)" of a colour at `opacity`.
QString rgba(const QColor& color, double opacity);
QFrame* divider();

// A row of equally wide buttons, one of which is selected (filled with `color`, white bold text);
// the others sit on gray. Clicking one selects it and calls onSelect with its index.
class SegmentRow : public QWidget {
    Q_OBJECT
public:
    SegmentRow(const QStringList& labels, const QColor& color, int pixelSize, int verticalPadding,
               bool joined, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return selected_; }
    QPushButton* button(int index) const { return buttons_.value(index); }
    std::function<void(int)> onSelect;

private:
    void restyle();
    QList<QPushButton*> buttons_;
    QColor color_;
    int pixelSize_;
    int padding_;
    bool joined_;
    int selected_ = 0;
};

// A settings card: an orange symbol and a bold title over its content.
class Card : public QFrame {
public:
    Card(const QString& icon, const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};

}  // namespace ExportWidgets
