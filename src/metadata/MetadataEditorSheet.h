#pragma once

#include "metadata/MetadataEditing.h"
#include "metadata/MetadataTemplates.h"
#include "platform/WorkQueue.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

class PhotoStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class UserDefaults;
class BusyIndicator;

// The IPTC editor for one photo or a multi-selection: templates, title and caption, rights,
// keywords with chips, place; per-field apply switches in batch mode. Reads the photos' records
// in the background, writes through XMPService and mirrors what was written into the store.
// Closing never asks: "취소" answers Ctrl+Escape only, so a stray Escape loses no typing.
class MetadataEditorSheet : public QDialog {
    Q_OBJECT
public:
    explicit MetadataEditorSheet(PhotoStore& store, QWidget* parent = nullptr);
    ~MetadataEditorSheet() override;

    // ---- what the editor shows (tests) ----
    const MetadataEditing::Mode& mode() const { return mode_; }
    bool isLoaded() const { return loaded_; }
    bool isSaving() const { return saving_; }
    // The input of a field key ("title" ... "country") is named "field_<key>", its batch apply
    // switch "apply_<key>".
    QString value(const QString& key) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    int countActiveFields() const;

    // ---- keyword and template operations ----
    void addKeyword(const QString& keyword);
    void addAllKeywords();
    void removeKeyword(const QString& keyword);
    QComboBox* templatePicker() const { return templatePicker_; }
    QPushButton* templateSaveButton() const { return templateSave_; }
    QPushButton* templateDeleteButton() const { return templateDelete_; }
    const QList<MetadataTemplate>& templates() const { return templates_; }
    void applyTemplate(const MetadataTemplate& t);
    // Opens the save-template sheet (the section's "저장").
    QDialog* openSaveTemplate();
    void saveTemplate(const QString& name);
    void deleteTemplate(const QString& name);

    void save();

signals:
    void loaded();
    // A save ended; the alert is open (its title in alertTitle()).
    void saveFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Field;
    QWidget* buildTemplateSection();
    QWidget* buildGroup(const QString& title, const QString& symbol, QWidget* content);
    QWidget* buildFieldRow(const QString& key, const QString& label, const QString& placeholder, bool multiline);
    QWidget* buildKeywordBlock();
    void setValue(const QString& key, const QString& text);
    void noteUserEdit(const QString& key);
    void onStoreChanged();
    void applyMode(const MetadataEditing::Mode& mode);
    void startLoad();
    void applyLoaded(const MetadataEditing::Prefill& prefill);
    void refreshKeywordChips();
    void refreshAutoKeywords();
    void refreshFooter();
    void refreshTemplateSection();
    void rebuildTemplatePicker(const QString& select);
    void finishSave(const XMPService::BatchWriteResult& result, int total);
    XMPService::IPTCMetadata record() const;
    QSet<QString> fieldsToWrite() const;

    PhotoStore& store_;
    UserDefaults& defaults_;
    MetadataEditing::Mode mode_;
    QHash<QString, QWidget*> inputs_;
    QHash<QString, QCheckBox*> switches_;
    QSet<QString> edited_;          // fields the user typed into (a load never overwrites them)
    QSet<QString> switchesTouched_;
    QStringList loadedKeywords_;    // saved as loaded while the keyword text is unchanged
    QString loadedKeywordText_;
    bool loaded_ = false;
    bool saving_ = false;
    bool settingText_ = false;
    Generation loadGeneration_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    BusyIndicator* savingIndicator_ = nullptr;
    QWidget* chips_ = nullptr;
    QWidget* autoBlock_ = nullptr;
    QWidget* autoChips_ = nullptr;

    QList<MetadataTemplate> templates_;
    QComboBox* templatePicker_ = nullptr;
    QPushButton* templateSave_ = nullptr;
    QPushButton* templateDelete_ = nullptr;
    QString newTemplateName_;
    bool rebuildingPicker_ = false;
};
