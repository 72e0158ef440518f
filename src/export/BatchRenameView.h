#pragma once

#include "export/RenameTypes.h"
#include "fileops/BatchRename.h"
#include "model/PhotoItem.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class PhotoStore;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RenameComponentRow;
namespace ExportWidgets {
class SegmentRow;
}

// The batch-rename sheet: a preset or an ordered list of name components (text, sequence number,
// capture date, original name, camera model) joined by a separator, the photos it works on
// (the selected ones or all listed), a preview of the first names, the rename and its undo.
// Every presentation starts from the initial state.
class BatchRenameView : public QDialog {
    Q_OBJECT
public:
    explicit BatchRenameView(PhotoStore& store, QWidget* parent = nullptr);

    using PreviewLine = QPair<QString, QString>;  // (original, renamed)

    // ---- state ----
    const QList<RenameComponentItem>& components() const { return components_; }
    SeparatorOption separator() const { return separator_; }
    DateFormatOption dateFormat() const { return dateFormat_; }
    int seqStart() const { return seqStart_; }
    int seqDigits() const { return seqDigits_; }
    RenameTarget target() const { return target_; }
    bool preserveRatings() const { return preserveRatings_; }
    bool isRenaming() const { return isRenaming_; }
    const std::optional<QString>& resultMessage() const { return resultMessage_; }
    bool resultIsError() const { return resultIsError_; }
    bool canUndo() const { return canUndo_; }
    const std::optional<QUuid>& draggingCompID() const { return draggingCompID_; }
    const std::optional<int>& dropInsertIndex() const { return dropInsertIndex_; }

    void setSeparator(SeparatorOption v);
    void setDateFormat(DateFormatOption v);
    void setSeqStart(int v);
    void setSeqDigits(int v);
    void setTarget(RenameTarget v);
    void setPreserveRatings(bool v);

    // ---- components (the rows' controls) ----
    void applyPreset(const QList<RenameComponent>& types, SeparatorOption separator);
    void addComponent(RenameComponent type);
    void removeComponent(int index);
    // A new empty text item right after `index`.
    void insertComponent(int index);
    void setComponentType(int index, RenameComponent type);
    void setComponentText(int index, const QString& text);
    // Drag and drop of rows (the rows call these).
    void beginDrag(const QUuid& id);
    void endDrag();
    void dragEnteredRow(const QUuid& target);
    void dragExitedRow(const QUuid& target);
    bool dropOnRow(const QUuid& target);

    // ---- derived ----
    QList<PhotoItem> targetPhotos() const;
    QString builtPattern() const;
    QList<PreviewLine> previewItems();
    // Every photo of the batch as the files stand now: the lines with a problem cannot be renamed.
    const QList<BatchRename::PlannedName>& plannedNames();

    // ---- runs ----
    void performRename();
    void performUndo();

    RenameComponentRow* row(int index) const { return rows_.value(index); }

private:
    void build();
    QWidget* buildPresets();
    QWidget* buildNameBuilder();
    QWidget* buildOptions();
    QWidget* buildPreview();
    QWidget* buildFooter();
    void rebuildRows();
    void refresh();
    void refreshLines();
    // Where each component's row stands now, and the slide of the rows from there to their new places.
    QHash<QUuid, int> rowPlaces() const;
    void slideRows(const QHash<QUuid, int>& from, int milliseconds);

    PhotoStore& store_;
    QList<RenameComponentItem> components_;
    SeparatorOption separator_ = SeparatorOption::underscore;
    DateFormatOption dateFormat_ = DateFormatOption::yyyymmdd;
    int seqStart_ = 1;
    int seqDigits_ = 4;
    RenameTarget target_ = RenameTarget::selected;
    bool preserveRatings_ = true;
    bool isRenaming_ = false;
    std::optional<QString> resultMessage_;
    bool resultIsError_ = false;
    bool canUndo_ = false;
    QList<BatchRename::PlannedName> cachedPlan_;
    QString planKey_;
    QStringList resultDetails_;  // the reason for each photo the last run left as it was
    std::optional<QUuid> draggingCompID_;
    std::optional<int> dropInsertIndex_;

    ExportWidgets::SegmentRow* targetRow_ = nullptr;
    QLabel* countBadge_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<RenameComponentRow*> rows_;
    QList<QWidget*> lines_;  // insertion lines, one per slot
    QComboBox* separatorPicker_ = nullptr;
    QToolButton* addMenu_ = nullptr;
    QCheckBox* preserve_ = nullptr;
    QVBoxLayout* previewLayout_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QLabel* resultIcon_ = nullptr;
    QLabel* resultText_ = nullptr;
    QLabel* resultDetailsLabel_ = nullptr;
};
