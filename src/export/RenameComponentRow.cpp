#include "export/RenameComponentRow.h"

#include "export/BatchRenameView.h"
#include "export/ExportWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolButton>

#include <climits>

using namespace ExportWidgets;

namespace {

QToolButton* squareButton(const QString& symbolName, const QWidget* owner) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setFixedSize(20, 20);
    b->setIcon(icon(symbolName, owner->palette().color(QPalette::WindowText), 10));
    b->setIconSize(QSize(10, 10));
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 4px; }").arg(rgba(QColor(128, 128, 128), 0.15)));
    return b;
}

}  // namespace

RenameComponentRow::RenameComponentRow(BatchRenameView& view, QWidget* parent) : QFrame(parent), view_(view) {
    setObjectName(QStringLiteral("componentRow"));
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("QFrame#componentRow { background: rgba(128,128,128,40); border-radius: 5px; }"));
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(4, 3, 4, 3);
    r->setSpacing(6);
    QLabel* grip = symbol(QStringLiteral("line.3.horizontal"), QColor(128, 128, 128, 128), 10);
    grip->setFixedWidth(14);
    grip->setCursor(Qt::OpenHandCursor);
    r->addWidget(grip);
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("typePicker"));
    for (RenameComponent c : RenameTypes::components())
        type_->addItem(RenameTypes::label(c));
    type_->setFixedWidth(120);
    connect(type_, &QComboBox::activated, this,
            [this](int i) { view_.setComponentType(index_, RenameTypes::components().at(i)); });
    r->addWidget(type_);
    r->addStretch(1);  // replaced by the control
    remove_ = squareButton(QStringLiteral("minus"), this);
    remove_->setObjectName(QStringLiteral("removeButton"));
    connect(remove_, &QToolButton::clicked, this, [this] { view_.removeComponent(index_); });
    r->addWidget(remove_);
    insert_ = squareButton(QStringLiteral("plus"), this);
    insert_->setObjectName(QStringLiteral("insertButton"));
    connect(insert_, &QToolButton::clicked, this, [this] { view_.insertComponent(index_); });
    r->addWidget(insert_);
}

void RenameComponentRow::buildControl(RenameComponent type) {
    auto* r = static_cast<QHBoxLayout*>(layout());
    const int at = 2;  // after the grip and the type picker
    if (QLayoutItem* old = r->takeAt(at)) {
        if (old->widget())
            old->widget()->deleteLater();
        delete old;
    }
    text_ = nullptr;
    start_ = nullptr;
    digits_ = nullptr;
    date_ = nullptr;
    control_ = new QWidget;
    auto* c = new QHBoxLayout(control_);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    switch (type) {
    case RenameComponent::text:
        text_ = new QLineEdit;
        text_->setObjectName(QStringLiteral("textField"));
        text_->setPlaceholderText(QStringLiteral("텍스트 입력"));
        text_->setFont(ExportWidgets::font(11, QFont::Normal, true));
        connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) { view_.setComponentText(index_, t); });
        c->addWidget(text_, 1);
        break;
    case RenameComponent::sequence:
        start_ = new QSpinBox;
        start_->setObjectName(QStringLiteral("startField"));
        start_->setRange(INT_MIN, INT_MAX);
        start_->setButtonSymbols(QAbstractSpinBox::NoButtons);
        start_->setFixedWidth(60);
        start_->setFont(ExportWidgets::font(11, QFont::Normal, true));
        connect(start_, &QSpinBox::valueChanged, this, [this](int v) { view_.setSeqStart(v); });
        c->addWidget(start_);
        digits_ = new QComboBox;
        digits_->setObjectName(QStringLiteral("digitsPicker"));
        for (int d : {2, 3, 4})
            digits_->addItem(QStringLiteral("%1자리").arg(d), d);
        digits_->setFixedWidth(80);
        connect(digits_, &QComboBox::activated, this, [this](int i) { view_.setSeqDigits(digits_->itemData(i).toInt()); });
        c->addWidget(digits_);
        c->addStretch(1);
        break;
    case RenameComponent::date:
        date_ = new QComboBox;
        date_->setObjectName(QStringLiteral("datePicker"));
        for (DateFormatOption d : RenameTypes::dateFormats())
            date_->addItem(RenameTypes::dateSample(d));
        date_->setFixedWidth(140);
        connect(date_, &QComboBox::activated, this,
                [this](int i) { view_.setDateFormat(RenameTypes::dateFormats().at(i)); });
        c->addWidget(date_);
        c->addStretch(1);
        break;
    case RenameComponent::original:
    case RenameComponent::camera: {
        QLabel* note = label(type == RenameComponent::original ? QStringLiteral("원본 파일명 유지") : QStringLiteral("카메라 모델명"),
                             10, QFont::Normal, secondary(this));
        note->setObjectName(QStringLiteral("componentNote"));
        c->addWidget(note, 1);
        break;
    }
    }
    r->insertWidget(at, control_, 1);
    controlType_ = type;
}

void RenameComponentRow::bind(const RenameComponentItem& item, int index, int count) {
    id_ = item.id;
    index_ = index;
    {
        const QSignalBlocker block(type_);
        type_->setCurrentIndex(int(item.type));
    }
    if (controlType_ != item.type)
        buildControl(item.type);
    if (text_ && text_->text() != item.textValue)
        text_->setText(item.textValue);
    if (start_ && start_->value() != view_.seqStart()) {
        const QSignalBlocker block(start_);
        start_->setValue(view_.seqStart());
    }
    if (digits_)
        digits_->setCurrentIndex(std::clamp(view_.seqDigits() - 2, 0, 2));
    if (date_)
        date_->setCurrentIndex(int(view_.dateFormat()));
    remove_->setEnabled(count >= 2);
    insert_->setEnabled(count < 5);
    const bool dragged = view_.draggingCompID() == id_;
    if (dragged && !graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.3);
        setGraphicsEffect(effect);
    } else if (!dragged && graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
}

void RenameComponentRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPos_ = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void RenameComponentRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || (event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    pressed_ = false;
    const QUuid id = id_;
    QPointer<BatchRenameView> view(&view_);
    view_.beginDrag(id);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(id.toString(QUuid::WithoutBraces).toUpper());
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
    // A drag that ended elsewhere leaves nothing dimmed.
    if (view)
        view->endDrag();
}

void RenameComponentRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    view_.dragEnteredRow(id_);
    event->acceptProposedAction();
}

void RenameComponentRow::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RenameComponentRow::dragLeaveEvent(QDragLeaveEvent* event) {
    view_.dragExitedRow(id_);
    QFrame::dragLeaveEvent(event);
}

void RenameComponentRow::dropEvent(QDropEvent* event) {
    if (view_.dropOnRow(id_)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
