#pragma once

#include <QDialog>
#include <QPointer>

class PhotoStore;
class QVBoxLayout;

// Reports the outcome of an exchange import (the store's last import result): counts, the source
// folder or client-selection name, the client's comments and the names that found no photo.
// Closing it (button, Escape or any other dismissal) clears the store's sheet flag.
class KorvanelImportResultSheet : public QDialog {
    Q_OBJECT
public:
    explicit KorvanelImportResultSheet(PhotoStore& store, QWidget* parent = nullptr);

    // The most characters of one client comment the sheet shows.
    static constexpr qsizetype shownCommentLength = 2000;

    // Rebuilds the body from the store's current result.
    void refresh();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBody();

    QPointer<PhotoStore> store_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
};
