#pragma once

#include "model/PhotoItem.h"
#include "platform/WorkQueue.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class BusyIndicator;
namespace ToolTheme {
class ElidedLabel;
}
class QPlainTextEdit;
class QPushButton;

// The folder browser's small editor of the focused photo's title, caption, keywords, creator and
// copyright. It reads and writes the photo's files only (never the store's entries). Another photo
// loads its own values from its file, and what was typed for the photo before and not saved is
// dropped; the other descriptive values of the file are written back unchanged.
class SidebarMetadataEditor : public QWidget {
    Q_OBJECT
public:
    explicit SidebarMetadataEditor(const PhotoItem& photo, QWidget* parent = nullptr);

    void setPhoto(const PhotoItem& photo);
    const PhotoItem& photo() const { return photo_; }

    // Field keys: "title", "description", "keywords", "creator", "copyright"; each input is named
    // "field_<key>".
    QString value(const QString& key) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* revertButton() const { return revert_; }
    bool isLoaded() const { return loaded_; }
    bool isSaving() const { return saving_; }

    void save();
    void revert();

signals:
    void loaded();
    void saveFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadFromFile();
    void setValue(const QString& key, const QString& text);
    void noteEdit(const QString& key);
    void refreshButtons();

    PhotoItem photo_;
    QHash<QString, QWidget*> inputs_;
    QPushButton* save_ = nullptr;
    QPushButton* revert_ = nullptr;
    ToolTheme::ElidedLabel* fileName_ = nullptr;
    BusyIndicator* savingIndicator_ = nullptr;
    QLabel* savedMark_ = nullptr;
    QLabel* error_ = nullptr;
    bool loaded_ = false;
    bool saving_ = false;
    bool settingText_ = false;
    QSet<QString> edited_;  // fields typed into since the last load began
    std::optional<QDateTime> savedAt_;
    Generation loads_;
};
