#pragma once

#include "batch/ContactSheetService.h"
#include "model/PhotoItem.h"

#include <QDialog>
#include <QPdfView>

#include <functional>
#include <memory>
#include <optional>

class BusyIndicator;
class PhotoStore;
class QBuffer;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// Shows one PDF document: pages scaled to the view's width, in one continuous column.
class PdfDocumentView : public QPdfView {
    Q_OBJECT
public:
    explicit PdfDocumentView(QWidget* parent = nullptr);
    // Hands the view the document only when it does not show that same object already.
    void setDocumentIfChanged(QPdfDocument* document);
};

// The contact-sheet sheet: paper, grid, printed lines, title and footer; a preview of the finished
// PDF and saving it, after which the file is shown in the file manager. Starts from the same values
// at every opening and changes nothing in the store. A generation that has started still delivers
// (save panel, toasts) when the sheet is closed.
class ContactSheetView : public QDialog {
    Q_OBJECT
public:
    using Reveal = std::function<void(const QString& file)>;

    ContactSheetView(PhotoStore& store, Reveal reveal, QWidget* parent = nullptr);
    ~ContactSheetView() override;

    // The photos a run prints, never folder rows: the selected ones in list order when two or more
    // are selected (a focused photo alone is not a choice), else every photo of the open folder,
    // whatever the window filters.
    QList<PhotoItem> targetPhotos() const;
    ContactSheetService::Options buildOptions() const;
    void generatePreview();
    void exportPDF();

    QString summaryText() const;
    QString headerText() const { return headerText_; }
    bool isGenerating() const { return isGenerating_; }
    double progress() const { return progress_; }
    // The proposed file name of the save panel.
    QString proposedFileName() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct PdfHolder;
    enum class Purpose { preview, save };
    void generate(Purpose purpose);
    void showPDF(const QByteArray& bytes);
    void refresh();
    QWidget* buildSettings();
    QWidget* buildPreviewColumn();

    PhotoStore& store_;
    Reveal reveal_;

    int columns_ = 4;
    int rows_ = 5;
    int pageSizeIndex_ = 0;
    bool showFilename_ = true;
    bool showRating_ = true;
    bool showExif_ = false;
    QString headerText_;
    QString footerText_;
    bool isGenerating_ = false;
    double progress_ = 0;
    std::unique_ptr<PdfHolder> preview_;
    bool shownOnce_ = false;

    QComboBox* paper_ = nullptr;
    QSpinBox* columnsBox_ = nullptr;
    QSpinBox* rowsBox_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QLineEdit* footerField_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* pageMock_ = nullptr;
    QWidget* progressPane_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    PdfDocumentView* pdfView_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
};
