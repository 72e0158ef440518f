#pragma once

#include "export/RenameTypes.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>

class BatchRenameView;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

// One row of the rename sheet's name builder: a grip, the component's type, the control of its
// type, and remove and insert buttons. The row can be dragged onto another row to reorder.
class RenameComponentRow : public QFrame {
    Q_OBJECT
public:
    RenameComponentRow(BatchRenameView& view, QWidget* parent = nullptr);

    // Shows `item` at position `index` of a list of `count` items.
    void bind(const RenameComponentItem& item, int index, int count);
    const QUuid& id() const { return id_; }
    int index() const { return index_; }

    QComboBox* typePicker() const { return type_; }
    QLineEdit* textField() const { return text_; }
    QSpinBox* startField() const { return start_; }
    QComboBox* digitsPicker() const { return digits_; }
    QComboBox* datePicker() const { return date_; }
    QToolButton* removeButton() const { return remove_; }
    QToolButton* insertButton() const { return insert_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControl(RenameComponent type);

    BatchRenameView& view_;
    QUuid id_;
    int index_ = 0;
    std::optional<RenameComponent> controlType_;
    QComboBox* type_ = nullptr;
    QWidget* control_ = nullptr;
    QLineEdit* text_ = nullptr;
    QSpinBox* start_ = nullptr;
    QComboBox* digits_ = nullptr;
    QComboBox* date_ = nullptr;
    QToolButton* remove_ = nullptr;
    QToolButton* insert_ = nullptr;
    QPoint pressPos_;
    bool pressed_ = false;
};
