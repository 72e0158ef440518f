#include "batch/ContactSheetView.h"

#include "model/AppTheme.h"
#include "model/BusyIndicator.h"
#include "model/Icons.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

PdfDocumentView::PdfDocumentView(QWidget* parent) : QPdfView(parent) {
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

void PdfDocumentView::setDocumentIfChanged(QPdfDocument* document) {
    if (QPdfView::document() != document) setDocument(document);
}

// The bytes stay with the document that reads them.
struct ContactSheetView::PdfHolder {
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
    explicit PdfHolder(const QByteArray& b) : bytes(b) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }
};

namespace {

// The paper seen from above: rows and columns of grey cells, up to 6 by 6, before any preview.
class PageMock : public QWidget {
public:
    explicit PageMock(QWidget* parent) : QWidget(parent) {}
    void set(QSizeF page, int rows, int columns) {
        page_ = page;
        rows_ = rows;
        columns_ = columns;
        const double height = 200.0 * page.height() / page.width();
        setFixedSize(208, int(std::ceil(height)) + 8);
        update();
    }
    double pageHeight() const { return 200.0 * page_.height() / page_.width(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF paper(4, 4, 200, pageHeight());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(paper.translated(0, 1.5), 4, 4);
        p.setBrush(Qt::white);
        p.drawRoundedRect(paper, 4, 4);
        const int r = std::min(rows_, 6), c = std::min(columns_, 6);
        if (r <= 0 || c <= 0) return;
        const QRectF area = paper.adjusted(8, 8, -8, -8);
        // Cells of 3:2, 2 apart, as large as the area allows; the block is centred.
        double cw = (area.width() - 2 * (c - 1)) / c, ch = cw / 1.5;
        if (ch * r + 2 * (r - 1) > area.height()) {
            ch = (area.height() - 2 * (r - 1)) / r;
            cw = ch * 1.5;
        }
        const QSizeF block(c * cw + 2 * (c - 1), r * ch + 2 * (r - 1));
        const QPointF origin = area.center() - QPointF(block.width() / 2, block.height() / 2);
        QColor gray(Qt::gray);
        gray.setAlphaF(0.3);
        p.setBrush(gray);
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j) p.drawRect(QRectF(origin + QPointF(j * (cw + 2), i * (ch + 2)), QSizeF(cw, ch)));
    }

private:
    QSizeF page_{595, 842};
    int rows_ = 5;
    int columns_ = 4;
};

QLabel* smallLabel(const QString& text, QWidget* parent, double size = 11) {
    auto* l = new QLabel(text, parent);
    l->setFont(AppTheme::systemFont(size));
    return l;
}

// The label of a group box: its symbol and its title.
QWidget* groupLabel(const QString& title, const QString& icon, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* symbol = new QLabel(row);
    Icons::setPixmap(symbol, icon, Icons::themed(AppTheme::textSecondary()), 12);
    layout->addWidget(symbol);
    auto* text = new QLabel(title, row);
    text->setFont(AppTheme::systemFont(11, QFont::DemiBold));
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

QString sheetSecondaryStyle() {
    return QStringLiteral("color: %1;").arg(AppTheme::textSecondary().name(QColor::HexArgb));
}

// The save step: a save panel, an atomic write, the file shown in the file manager and a toast.
// Runs whether or not the sheet is still open.
void savePDF(PhotoStore& store, QWidget* parent, const QByteArray& bytes, const QString& proposed,
             const ContactSheetView::Reveal& reveal) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("컨택트시트 PDF 저장"));
    dialog->setObjectName(QStringLiteral("contactSheetSavePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(proposed);
    QPointer<PhotoStore> alive(&store);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [alive, bytes, reveal](const QString& file) {
        if (file.isEmpty() || !alive) return;
        if (const AtomicFile::Result written = AtomicFile::write(file, bytes); !written) {
            // The system's reason names the file as the desktop's own description would.
            LastingMessage::show(*alive, QStringLiteral("PDF 저장 실패: %1 (%2)")
                                             .arg(SystemError::text(written.error), QDir::toNativeSeparators(file)));
            return;
        }
        if (reveal) reveal(file);
        alive->showToastMessage(QStringLiteral("PDF 저장 완료 → ") + QFileInfo(file).fileName());
    });
    dialog->open();
}

}  // namespace

ContactSheetView::ContactSheetView(PhotoStore& store, Reveal reveal, QWidget* parent)
    : QDialog(parent), store_(store), reveal_(std::move(reveal)) {
    setWindowTitle(QStringLiteral("컨택트시트"));
    setFixedSize(900, 650);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(buildSettings());
    split->addWidget(buildPreviewColumn());
    split->setStretchFactor(1, 1);
    split->setSizes({280, 620});
    layout->addWidget(split);

    connect(&store_, &PhotoStore::listChanged, this, &ContactSheetView::refresh);
    connect(&store_, &PhotoStore::selectionChanged, this, &ContactSheetView::refresh);
    connect(&store_, &PhotoStore::filtersChanged, this, &ContactSheetView::refresh);
    refresh();
}

ContactSheetView::~ContactSheetView() {
    // The view lets go of the document before it goes.
    if (pdfView_) pdfView_->setDocument(nullptr);
}

QWidget* ContactSheetView::buildSettings() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(250);
    scroll->setMaximumWidth(300);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(12);

    auto* title = new QHBoxLayout;
    auto* symbol = new QLabel(content);
    Icons::setPixmap(symbol, QStringLiteral("tablecells"), Icons::themed(AppTheme::accent()), 16);
    title->addWidget(symbol);
    auto* heading = new QLabel(QStringLiteral("컨택트시트"), content);
    heading->setFont(AppTheme::systemFont(14, QFont::DemiBold));
    title->addWidget(heading);
    title->addStretch(1);
    col->addLayout(title);

    // Page
    col->addWidget(groupLabel(QStringLiteral("페이지 설정"), QStringLiteral("doc"), content));
    auto* page = new QGroupBox(content);
    {
        auto* box = new QVBoxLayout(page);
        box->setSpacing(8);
        box->setContentsMargins(8, 4, 8, 4);
        auto* paperRow = new QHBoxLayout;
        paperRow->addWidget(smallLabel(QStringLiteral("용지 크기"), page));
        paper_ = new QComboBox(page);
        paper_->setObjectName(QStringLiteral("paperPicker"));
        for (const auto& preset : ContactSheetService::pageSizes()) paper_->addItem(preset.label);
        paperRow->addWidget(paper_, 1);
        box->addLayout(paperRow);
        auto stepperRow = [&](const QString& caption, int min, int max, int value, const QString& name) {
            auto* row = new QHBoxLayout;
            auto* l = smallLabel(caption, page);
            l->setFixedWidth(40);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(l);
            auto* spin = new QSpinBox(page);
            spin->setObjectName(name);
            spin->setRange(min, max);
            spin->setValue(value);
            QFont f(QStringLiteral("Noto Sans Mono CJK KR"));
            f.setPixelSize(12);
            f.setBold(true);
            spin->setFont(f);
            row->addWidget(spin);
            row->addStretch(1);
            box->addLayout(row);
            return spin;
        };
        columnsBox_ = stepperRow(QStringLiteral("열"), 2, 8, columns_, QStringLiteral("columnsStepper"));
        rowsBox_ = stepperRow(QStringLiteral("행"), 2, 10, rows_, QStringLiteral("rowsStepper"));
        summary_ = smallLabel(QString(), page, 10);
        summary_->setObjectName(QStringLiteral("summary"));
        summary_->setAlignment(Qt::AlignRight);
        summary_->setStyleSheet(sheetSecondaryStyle());
        box->addWidget(summary_);
    }
    col->addWidget(page);

    // Printed lines
    col->addWidget(groupLabel(QStringLiteral("표시 항목"), QStringLiteral("text.below.photo"), content));
    auto* lines = new QGroupBox(content);
    {
        auto* box = new QVBoxLayout(lines);
        box->setSpacing(6);
        box->setContentsMargins(8, 4, 8, 4);
        auto check = [&](const QString& text, bool on, bool& field) {
            auto* c = new QCheckBox(text, lines);
            c->setFont(AppTheme::systemFont(11));
            c->setChecked(on);
            connect(c, &QCheckBox::toggled, this, [&field](bool v) { field = v; });
            box->addWidget(c);
        };
        check(QStringLiteral("파일명"), showFilename_, showFilename_);
        check(QStringLiteral("별점"), showRating_, showRating_);
        check(QStringLiteral("EXIF 정보 (ISO, 셔터, 조리개)"), showExif_, showExif_);
    }
    col->addWidget(lines);

    // Title and footer
    col->addWidget(groupLabel(QStringLiteral("머리글/바닥글"), QStringLiteral("text.alignleft"), content));
    auto* texts = new QGroupBox(content);
    {
        auto* box = new QVBoxLayout(texts);
        box->setSpacing(8);
        box->setContentsMargins(8, 4, 8, 4);
        auto field = [&](const QString& caption, const QString& placeholder, const QString& name) {
            auto* row = new QHBoxLayout;
            auto* l = smallLabel(caption, texts);
            l->setFixedWidth(40);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(l);
            auto* edit = new QLineEdit(texts);
            edit->setObjectName(name);
            edit->setPlaceholderText(placeholder);
            edit->setFont(AppTheme::systemFont(11));
            row->addWidget(edit, 1);
            box->addLayout(row);
            return edit;
        };
        titleField_ = field(QStringLiteral("제목"), QStringLiteral("컨택트시트 제목"), QStringLiteral("titleField"));
        footerField_ = field(QStringLiteral("바닥글"), QStringLiteral("작가명, 연락처 등"), QStringLiteral("footerField"));
    }
    col->addWidget(texts);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout;
    previewButton_ = new QPushButton(QStringLiteral("미리보기"), content);
    previewButton_->setAutoDefault(false);
    previewButton_->setFixedWidth(76);
    buttons->addWidget(previewButton_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), content);
    cancel->setAutoDefault(false);
    cancel->setFixedWidth(56);
    cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    buttons->addWidget(cancel);
    saveButton_ = new QPushButton(content);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setFixedWidth(96);
    saveButton_->setAutoDefault(false);
    saveButton_->setIcon(Icons::icon(QStringLiteral("square.and.arrow.down"), Icons::themed(palette().buttonText().color()), 14));
    saveButton_->setText(QStringLiteral("PDF 저장"));
    saveButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 4px 12px; "
                                              "border-radius: 5px; } QPushButton:disabled { background: gray; }")
                                   .arg(AppTheme::underWhite(AppTheme::accent()).name()));
    // The button's small turning ring while a PDF is being made.
    spinner_ = new BusyIndicator(14, Qt::white, saveButton_);
    spinner_->hide();
    buttons->addWidget(saveButton_);
    col->addLayout(buttons);
    // Ctrl+Return saves; the shortcut follows the button's enabled state.
    auto* saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        if (saveButton_->isEnabled()) exportPDF();
    });
    auto* saveShortcutEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(saveShortcutEnter, &QShortcut::activated, saveShortcut, &QShortcut::activated);

    connect(paper_, &QComboBox::currentIndexChanged, this, [this](int i) {
        pageSizeIndex_ = std::max(0, i);
        refresh();
    });
    connect(columnsBox_, &QSpinBox::valueChanged, this, [this](int v) {
        columns_ = v;
        refresh();
    });
    connect(rowsBox_, &QSpinBox::valueChanged, this, [this](int v) {
        rows_ = v;
        refresh();
    });
    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& t) { headerText_ = t; });
    connect(footerField_, &QLineEdit::textChanged, this, [this](const QString& t) { footerText_ = t; });
    connect(previewButton_, &QPushButton::clicked, this, &ContactSheetView::generatePreview);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &ContactSheetView::exportPDF);

    scroll->setWidget(content);
    return scroll;
}

QWidget* ContactSheetView::buildPreviewColumn() {
    auto* column = new QWidget;
    column->setMinimumWidth(400);
    column->setAutoFillBackground(true);
    QPalette pal = column->palette();
    QColor back(Qt::gray);
    back.setAlphaF(0.1);
    pal.setColor(QPalette::Window, back);
    column->setPalette(pal);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(column);
    layout->addWidget(stack_);

    placeholder_ = new QWidget;
    {
        auto* col = new QVBoxLayout(placeholder_);
        col->setSpacing(8);
        col->addStretch(1);
        auto* icon = new QLabel(placeholder_);
        QColor c = AppTheme::textSecondary();
        c.setAlphaF(c.alphaF() * 0.5);
        Icons::setPixmap(icon, QStringLiteral("doc.richtext"), Icons::themed(c), 40);
        icon->setAlignment(Qt::AlignCenter);
        col->addWidget(icon);
        auto* hint = new QLabel(QStringLiteral("미리보기를 클릭하세요"), placeholder_);
        hint->setFont(AppTheme::systemFont(12));
        hint->setStyleSheet(sheetSecondaryStyle());
        hint->setAlignment(Qt::AlignCenter);
        col->addWidget(hint);
        col->addSpacing(10);
        auto* mock = new PageMock(placeholder_);
        mock->setObjectName(QStringLiteral("pageMock"));
        pageMock_ = mock;
        col->addWidget(mock, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    stack_->addWidget(placeholder_);

    progressPane_ = new QWidget;
    {
        auto* col = new QVBoxLayout(progressPane_);
        col->setSpacing(12);
        col->addStretch(1);
        progressBar_ = new QProgressBar(progressPane_);
        progressBar_->setFixedWidth(200);
        progressBar_->setRange(0, 1000);
        progressBar_->setTextVisible(false);
        col->addWidget(progressBar_, 0, Qt::AlignHCenter);
        auto* text = new QLabel(QStringLiteral("PDF 생성 중..."), progressPane_);
        text->setFont(AppTheme::systemFont(AppTheme::fontCaption()));
        text->setStyleSheet(sheetSecondaryStyle());
        col->addWidget(text, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    stack_->addWidget(progressPane_);

    pdfView_ = new PdfDocumentView;
    pdfView_->setObjectName(QStringLiteral("pdfView"));
    stack_->addWidget(pdfView_);
    return column;
}

void ContactSheetView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    if (headerText_.isEmpty()) {
        const auto folder = store_.folderURL();
        titleField_->setText(folder ? QFileInfo(*folder).fileName() : QStringLiteral("Korvanel Contact Sheet"));
    }
}

void ContactSheetView::keyPressEvent(QKeyEvent* event) {
    // Escape alone does not close this sheet; Ctrl+Escape (the cancel button) does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QList<PhotoItem> ContactSheetView::targetPhotos() const {
    const QSet<QUuid>& ids = store_.selectedPhotoIDs();
    QList<PhotoItem> selected;
    for (const PhotoItem& p : store_.photos())
        if (!p.isFolder && !p.isParentFolder && ids.contains(p.id)) selected.append(p);
    if (selected.size() >= 2) return selected;
    return ContactSheetService::printable(store_.photos());
}

ContactSheetService::Options ContactSheetView::buildOptions() const {
    ContactSheetService::Options o;
    o.columns = columns_;
    o.rows = rows_;
    const auto& sizes = ContactSheetService::pageSizes();
    o.pageSize = sizes[std::clamp(pageSizeIndex_, 0, int(sizes.size()) - 1)].size;
    o.margin = 30;
    o.spacing = 8;
    o.showFilename = showFilename_;
    o.showRating = showRating_;
    o.showExif = showExif_;
    o.headerText = headerText_;
    o.footerText = footerText_;
    o.backgroundColor = Qt::white;
    o.fontColor = Qt::black;
    return o;
}

QString ContactSheetView::summaryText() const {
    const int n = int(targetPhotos().size());
    return QStringLiteral("%1장 → %2페이지")
        .arg(n)
        .arg(ContactSheetService::pageCount(n, columns_, rows_));
}

QString ContactSheetView::proposedFileName() const {
    const auto folder = store_.folderURL();
    const QString name = folder ? QFileInfo(*folder).fileName() : QString();
    return (name.isEmpty() ? QStringLiteral("ContactSheet") : name) + QStringLiteral(".pdf");
}

void ContactSheetView::generatePreview() { generate(Purpose::preview); }

void ContactSheetView::exportPDF() { generate(Purpose::save); }

void ContactSheetView::generate(Purpose purpose) {
    if (isGenerating_) return;
    isGenerating_ = true;
    progress_ = 0;
    refresh();
    const QList<PhotoItem> photos = targetPhotos();
    const ContactSheetService::Options options = buildOptions();
    QPointer<ContactSheetView> self(this);
    QPointer<QWidget> window(parentWidget());
    PhotoStore* store = &store_;
    const QString proposed = proposedFileName();
    const Reveal reveal = reveal_;
    ConcurrentQueue::global(Qos::userInitiated).async([=] {
        const std::optional<QByteArray> pdf = ContactSheetService::generatePDF(photos, options, [self](int done, int total) {
            MainQueue::async([self, done, total] {
                if (!self) return;
                self->progress_ = double(done) / std::max(total, 1);
                self->refresh();
            });
        });
        MainQueue::async(store, [=] {
            if (self) {
                self->isGenerating_ = false;
                self->refresh();
            }
            if (purpose == Purpose::preview) {
                if (pdf && self) self->showPDF(*pdf);
                return;
            }
            if (!pdf) {
                LastingMessage::show(*store, QStringLiteral("PDF 생성 실패"));
                return;
            }
            if (self) self->showPDF(*pdf);
            savePDF(*store, self ? static_cast<QWidget*>(self.data()) : window.data(), *pdf, proposed, reveal);
        });
    });
}

void ContactSheetView::showPDF(const QByteArray& bytes) {
    auto next = std::make_unique<PdfHolder>(bytes);
    pdfView_->setDocumentIfChanged(&next->document);
    preview_ = std::move(next);  // the old document goes once the view has let go of it
    refresh();
}

void ContactSheetView::refresh() {
    summary_->setText(summaryText());
    const auto& sizes = ContactSheetService::pageSizes();
    static_cast<PageMock*>(pageMock_)->set(sizes[std::clamp(pageSizeIndex_, 0, int(sizes.size()) - 1)].size, rows_,
                                           columns_);
    if (preview_)
        stack_->setCurrentWidget(pdfView_);
    else if (isGenerating_)
        stack_->setCurrentWidget(progressPane_);
    else
        stack_->setCurrentWidget(placeholder_);
    progressBar_->setValue(int(progress_ * 1000));
    previewButton_->setEnabled(!isGenerating_);
    saveButton_->setEnabled(!isGenerating_);
    saveButton_->setText(isGenerating_ ? QString() : QStringLiteral("PDF 저장"));
    saveButton_->setIcon(isGenerating_ ? QIcon()
                                       : Icons::icon(QStringLiteral("square.and.arrow.down"), Qt::white, 14));
    spinner_->move((saveButton_->width() - spinner_->width()) / 2, (saveButton_->height() - spinner_->height()) / 2);
    spinner_->setVisible(isGenerating_);
}
