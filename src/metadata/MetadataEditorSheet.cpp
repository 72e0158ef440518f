#include "metadata/MetadataEditorSheet.h"

#include "metadata/KeywordText.h"
#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/BusyIndicator.h"
#include "model/FlowLayout.h"
#include "model/Icons.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

using XMPService::IPTCMetadata;

namespace {

constexpr int kLabelWidth = 55;

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QPushButton* prominent(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setDefault(false);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 14px; }"
                                    "QPushButton:disabled { background: %2; color: %3; }")
                         .arg(ToolTheme::css(AppTheme::underWhite(AppTheme::accent())), ToolTheme::css(QColor(128, 128, 128, 80)),
                              ToolTheme::css(QColor(255, 255, 255, 140))));
    return b;
}

QPushButton* plain(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// One keyword shown as a small rounded chip.
QFrame* chip(const QString& keyword, const QColor& color, double fill, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("keywordChip"));
    frame->setStyleSheet(QStringLiteral("QFrame#keywordChip { background: %1; border-radius: 4px; }")
                             .arg(ToolTheme::css(QColor(color.red(), color.green(), color.blue(), int(255 * fill)))));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    QLabel* text = ToolTheme::text(keyword, ToolTheme::font(11), color, frame);
    text->setObjectName(QStringLiteral("keyword"));
    row->addWidget(text);
    return frame;
}

}  // namespace

MetadataEditorSheet::MetadataEditorSheet(PhotoStore& store, QWidget* parent)
    : QDialog(parent), store_(store), defaults_(store.defaults()) {
    setWindowTitle(QStringLiteral("메타데이터 편집"));
    setFixedSize(520, 680);
    mode_ = MetadataEditing::resolveMode(store_);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    headerRow->addWidget(ToolTheme::symbol(QStringLiteral("doc.badge.gearshape"), AppTheme::accent(), 15, header));
    title_ = ToolTheme::text(QString(), ToolTheme::font(13, QFont::DemiBold), {}, header);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    headerRow->addWidget(title_);
    subtitle_ = ToolTheme::text(QString(), ToolTheme::font(12), ToolTheme::secondary(), header);
    subtitle_->setObjectName(QStringLiteral("sheetSubtitle"));
    subtitle_->setMinimumWidth(0);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(subtitle_, 1);
    root->addWidget(header);
    root->addWidget(ToolTheme::hLine(this));

    // The five groups.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* groups = new QVBoxLayout(body);
    groups->setContentsMargins(16, 12, 16, 12);
    groups->setSpacing(12);
    groups->addWidget(buildGroup(QStringLiteral("템플릿"), QStringLiteral("rectangle.stack"), buildTemplateSection()));

    auto column = [this](const QList<QWidget*>& rows) {
        auto* w = new QWidget(this);
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(0, 4, 0, 4);
        col->setSpacing(8);
        for (QWidget* r : rows) col->addWidget(r);
        return w;
    };
    groups->addWidget(buildGroup(QStringLiteral("기본 정보"), QStringLiteral("doc.text"),
                                 column({buildFieldRow(QStringLiteral("title"), QStringLiteral("제목"),
                                                       QStringLiteral("사진 제목"), false),
                                         buildFieldRow(QStringLiteral("description"), QStringLiteral("설명"),
                                                       QStringLiteral("사진 설명 (캡션)"), true)})));
    groups->addWidget(buildGroup(
        QStringLiteral("저작권"), QStringLiteral("c.circle"),
        column({buildFieldRow(QStringLiteral("creator"), QStringLiteral("작가"), QStringLiteral("촬영자 이름"), false),
                buildFieldRow(QStringLiteral("copyright"), QStringLiteral("저작권"), QStringLiteral("© 2026 작가 이름"), false),
                buildFieldRow(QStringLiteral("usageTerms"), QStringLiteral("사용조건"),
                              QStringLiteral("사용 조건 (예: All Rights Reserved)"), false),
                buildFieldRow(QStringLiteral("instructions"), QStringLiteral("지시사항"), QStringLiteral("특별 지시사항"),
                              false)})));
    groups->addWidget(buildGroup(QStringLiteral("키워드"), QStringLiteral("tag"), buildKeywordBlock()));
    groups->addWidget(buildGroup(
        QStringLiteral("위치"), QStringLiteral("location"),
        column({buildFieldRow(QStringLiteral("city"), QStringLiteral("도시"), QStringLiteral("서울"), false),
                buildFieldRow(QStringLiteral("country"), QStringLiteral("국가"), QStringLiteral("대한민국"), false)})));
    groups->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
    root->addWidget(ToolTheme::hLine(this));

    // Footer.
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 10, 16, 10);
    footerRow->setSpacing(8);
    summary_ = ToolTheme::text(QString(), ToolTheme::font(10), ToolTheme::secondary(), footer);
    summary_->setObjectName(QStringLiteral("applySummary"));
    footerRow->addWidget(summary_);
    footerRow->addStretch(1);
    cancel_ = plain(QStringLiteral("취소"), footer);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel_);
    save_ = prominent(QString(), footer);
    connect(save_, &QPushButton::clicked, this, &MetadataEditorSheet::save);
    // While a save runs the button holds only a small turning ring; its tool tip counts the files.
    savingIndicator_ = new BusyIndicator(ToolTheme::px(12), Qt::white, save_);
    savingIndicator_->hide();
    footerRow->addWidget(save_);
    root->addWidget(footer);

    auto* cancelKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, &QDialog::reject);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(saveKey, &QShortcut::activated, this, [this] {
            if (save_->isEnabled()) save();
        });
    }

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::sheetsChanged})
        connect(&store_, signal, this, &MetadataEditorSheet::onStoreChanged);

    applyMode(mode_);
    templates_ = MetadataTemplates::load(defaults_);
    rebuildTemplatePicker(QString());
    startLoad();
}

MetadataEditorSheet::~MetadataEditorSheet() = default;

// ---- building ------------------------------------------------------------------------------------

QWidget* MetadataEditorSheet::buildGroup(const QString& title, const QString& symbol, QWidget* content) {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("group"));
    box->setProperty("title", title);
    box->setStyleSheet(QStringLiteral("QFrame#group { background: %1; border-radius: 6px; }")
                           .arg(ToolTheme::css(QColor(128, 128, 128, 28))));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(4);
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(ToolTheme::symbol(symbol, ToolTheme::secondary(), 11, box));
    label->addWidget(ToolTheme::text(title, ToolTheme::font(11, QFont::DemiBold), {}, box));
    label->addStretch(1);
    col->addLayout(label);
    content->setParent(box);
    col->addWidget(content);
    return box;
}

QWidget* MetadataEditorSheet::buildFieldRow(const QString& key, const QString& label, const QString& placeholder,
                                            bool multiline) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const Qt::Alignment align = multiline ? Qt::AlignTop : Qt::AlignVCenter;
    // Every row has its switch; it shows in batch mode only (the mode may change while open).
    auto* check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("apply_") + key);
    check->setChecked(MetadataEditing::defaultBatchFields().contains(key));
    connect(check, &QCheckBox::clicked, this, [this, key] {
        switchesTouched_.insert(key);
        refreshFooter();
    });
    switches_.insert(key, check);
    h->addWidget(check, 0, align);
    QLabel* name = ToolTheme::text(label, ToolTheme::font(10), ToolTheme::secondary(), row);
    name->setFixedWidth(kLabelWidth);
    name->setAlignment(Qt::AlignRight | (multiline ? Qt::AlignTop : Qt::AlignVCenter));
    h->addWidget(name, 0, align);
    if (multiline) {
        auto* edit = new QPlainTextEdit(row);
        edit->setFixedHeight(50);
        edit->setPlaceholderText(placeholder);
        edit->setFont(ToolTheme::font(11));
        edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; }")
                                .arg(ToolTheme::css(QColor(128, 128, 128, 77))));
        connect(edit, &QPlainTextEdit::textChanged, this, [this, key] {
            if (!settingText_) noteUserEdit(key);
        });
        edit->setObjectName(QStringLiteral("field_") + key);
        inputs_.insert(key, edit);
        h->addWidget(edit, 1);
    } else {
        auto* edit = new QLineEdit(row);
        edit->setPlaceholderText(placeholder);
        edit->setFont(ToolTheme::font(11));
        connect(edit, &QLineEdit::textEdited, this, [this, key] { noteUserEdit(key); });
        connect(edit, &QLineEdit::textChanged, this, [this] { refreshTemplateSection(); });
        edit->setObjectName(QStringLiteral("field_") + key);
        inputs_.insert(key, edit);
        h->addWidget(edit, 1);
    }
    return row;
}

QWidget* MetadataEditorSheet::buildKeywordBlock() {
    auto* block = new QWidget(this);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    {
        auto* check = new QCheckBox(QStringLiteral("적용"), block);
        check->setObjectName(QStringLiteral("apply_keywords"));
        check->setChecked(true);
        connect(check, &QCheckBox::clicked, this, [this] {
            switchesTouched_.insert(QStringLiteral("keywords"));
            refreshFooter();
        });
        switches_.insert(QStringLiteral("keywords"), check);
        col->addWidget(check);
    }
    auto* edit = new QLineEdit(block);
    edit->setPlaceholderText(QStringLiteral("키워드 (쉼표로 구분)"));
    edit->setFont(ToolTheme::font(11));
    connect(edit, &QLineEdit::textEdited, this, [this] { noteUserEdit(QStringLiteral("keywords")); });
    connect(edit, &QLineEdit::textChanged, this, [this] { refreshKeywordChips(); });
    edit->setObjectName(QStringLiteral("field_keywords"));
    inputs_.insert(QStringLiteral("keywords"), edit);
    col->addWidget(edit);

    chips_ = new QWidget(block);
    new FlowLayout(4, chips_);
    chips_->hide();
    col->addWidget(chips_);

    autoBlock_ = new QWidget(block);
    auto* autoCol = new QVBoxLayout(autoBlock_);
    autoCol->setContentsMargins(0, 0, 0, 0);
    autoCol->setSpacing(6);
    autoCol->addWidget(ToolTheme::hLine(autoBlock_));
    auto* autoHead = new QHBoxLayout;
    autoHead->addWidget(ToolTheme::text(QStringLiteral("자동 생성 키워드"), ToolTheme::font(10), ToolTheme::secondary(),
                                        autoBlock_));
    autoHead->addStretch(1);
    auto* addAll = new QPushButton(QStringLiteral("모두 추가"), autoBlock_);
    addAll->setObjectName(QStringLiteral("addAllKeywords"));
    // Return in a field is no press of this button (a dialog makes its first auto-default button
    // the default one).
    addAll->setAutoDefault(false);
    addAll->setFlat(true);
    addAll->setCursor(Qt::PointingHandCursor);
    addAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(ToolTheme::css(AppTheme::accent())));
    connect(addAll, &QPushButton::clicked, this, &MetadataEditorSheet::addAllKeywords);
    autoHead->addWidget(addAll);
    autoCol->addLayout(autoHead);
    autoChips_ = new QWidget(autoBlock_);
    new FlowLayout(4, autoChips_);
    autoCol->addWidget(autoChips_);
    col->addWidget(autoBlock_);
    return block;
}

QWidget* MetadataEditorSheet::buildTemplateSection() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(6);
    templatePicker_ = new QComboBox(row);
    templatePicker_->setObjectName(QStringLiteral("templatePicker"));
    connect(templatePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (rebuildingPicker_ || index <= 0) {
            refreshTemplateSection();
            return;
        }
        const QString name = templatePicker_->itemData(index).toString();
        for (const MetadataTemplate& t : templates_) {
            if (MetadataTemplates::sameName(t.name, name)) {
                applyTemplate(t);
                break;
            }
        }
        refreshTemplateSection();
    });
    h->addWidget(templatePicker_, 1);
    templateSave_ = plain(QStringLiteral("저장"), row);
    templateSave_->setObjectName(QStringLiteral("templateSave"));
    connect(templateSave_, &QPushButton::clicked, this, [this] { openSaveTemplate(); });
    h->addWidget(templateSave_);
    templateDelete_ = plain(QStringLiteral("삭제"), row);
    templateDelete_->setObjectName(QStringLiteral("templateDelete"));
    connect(templateDelete_, &QPushButton::clicked, this, [this] {
        const int i = templatePicker_->currentIndex();
        if (i > 0) deleteTemplate(templatePicker_->itemData(i).toString());
    });
    h->addWidget(templateDelete_);
    return row;
}

// ---- fields --------------------------------------------------------------------------------------

QString MetadataEditorSheet::value(const QString& key) const {
    QWidget* w = inputs_.value(key);
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    return {};
}

void MetadataEditorSheet::noteUserEdit(const QString& key) {
    edited_.insert(key);
    // Typing into a field of a batch means its value is wanted for every photo, unless the
    // user has set its switch by hand.
    QCheckBox* c = switches_.value(key);
    if (c && !c->isChecked() && !switchesTouched_.contains(key)) {
        c->setChecked(true);
        refreshFooter();
    }
}

void MetadataEditorSheet::setValue(const QString& key, const QString& text) {
    QWidget* w = inputs_.value(key);
    settingText_ = true;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != text) line->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        if (edit->toPlainText() != text) edit->setPlainText(text);
    }
    settingText_ = false;
}

int MetadataEditorSheet::countActiveFields() const {
    int n = 0;
    for (QCheckBox* c : switches_)
        if (c->isChecked()) ++n;
    return n;
}

IPTCMetadata MetadataEditorSheet::record() const {
    IPTCMetadata m;
    m.title = value(QStringLiteral("title"));
    m.description = value(QStringLiteral("description"));
    m.creator = value(QStringLiteral("creator"));
    m.copyright = value(QStringLiteral("copyright"));
    const QString keywordText = value(QStringLiteral("keywords"));
    // Untouched keyword text saves the list as read (a keyword may itself hold a comma).
    m.keywords = keywordText == loadedKeywordText_ ? loadedKeywords_ : KeywordText::parse(keywordText);
    m.usageTerms = value(QStringLiteral("usageTerms"));
    m.instructions = value(QStringLiteral("instructions"));
    m.city = value(QStringLiteral("city"));
    m.country = value(QStringLiteral("country"));
    return m;
}

QSet<QString> MetadataEditorSheet::fieldsToWrite() const {
    QSet<QString> fields;
    for (const QString& key : MetadataEditing::fieldKeys())
        if (!mode_.batch || (switches_.value(key) && switches_.value(key)->isChecked())) fields.insert(key);
    return fields;
}

// ---- mode and loading ----------------------------------------------------------------------------

void MetadataEditorSheet::onStoreChanged() {
    // The photos follow the store; what was typed and switched stays, and no file is read again.
    applyMode(MetadataEditing::resolveMode(store_));
}

void MetadataEditorSheet::applyMode(const MetadataEditing::Mode& mode) {
    mode_ = mode;
    for (QCheckBox* c : std::as_const(switches_)) c->setVisible(mode_.batch);
    if (mode_.batch) {
        title_->setText(QStringLiteral("메타데이터 배치 편집"));
        subtitle_->setText(QStringLiteral("(") + QString::number(mode_.photos.size()) + QStringLiteral("장)"));
    } else {
        title_->setText(QStringLiteral("메타데이터 편집"));
        subtitle_->setText(QStringLiteral("— ") + fileName(mode_.photos.first().displayURL()));
    }
    refreshAutoKeywords();
    refreshFooter();
}

void MetadataEditorSheet::startLoad() {
    loaded_ = false;
    const quint64 token = loadGeneration_.next();
    refreshFooter();
    const QList<PhotoItem> photos = mode_.photos;
    const bool single = !mode_.batch;
    if (photos.isEmpty()) {
        applyLoaded(MetadataEditing::Prefill{});
        return;
    }
    QPointer<MetadataEditorSheet> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, token, photos, single] {
        QList<std::optional<IPTCMetadata>> records;
        for (const PhotoItem& p : photos) records << XMPService::readIPTCMetadata(p.jpgURL);
        MetadataEditing::Prefill prefill = MetadataEditing::commonValues(records);
        if (single) MetadataEditing::fillFromEntry(prefill.values, photos.first());
        MainQueue::async([self, token, prefill] {
            // A load for photos the editor no longer shows is dropped.
            if (self && self->loadGeneration_.isCurrent(token)) self->applyLoaded(prefill);
        });
    });
}

void MetadataEditorSheet::applyLoaded(const MetadataEditing::Prefill& prefill) {
    const IPTCMetadata& v = prefill.values;
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("title"), v.title},           {QStringLiteral("description"), v.description},
        {QStringLiteral("creator"), v.creator},       {QStringLiteral("copyright"), v.copyright},
        {QStringLiteral("usageTerms"), v.usageTerms}, {QStringLiteral("instructions"), v.instructions},
        {QStringLiteral("city"), v.city},             {QStringLiteral("country"), v.country}};
    for (const auto& [key, text] : values)
        if (!edited_.contains(key)) setValue(key, text);
    loadedKeywords_ = v.keywords;
    loadedKeywordText_ = KeywordText::join(v.keywords);
    if (!edited_.contains(QStringLiteral("keywords"))) setValue(QStringLiteral("keywords"), loadedKeywordText_);
    // Fields whose values differ across the batch start off, so a save keeps each photo's own.
    for (const QString& key : prefill.differing) {
        QCheckBox* c = switches_.value(key);
        if (c && !edited_.contains(key) && !switchesTouched_.contains(key)) c->setChecked(false);
    }
    loaded_ = true;
    refreshFooter();
    refreshTemplateSection();
    emit loaded();
}

// ---- keywords ------------------------------------------------------------------------------------

void MetadataEditorSheet::addKeyword(const QString& keyword) {
    const QString text = value(QStringLiteral("keywords"));
    const QString next = KeywordText::add(text, keyword);
    if (next == text) return;
    noteUserEdit(QStringLiteral("keywords"));
    setValue(QStringLiteral("keywords"), next);
}

void MetadataEditorSheet::addAllKeywords() {
    if (mode_.batch || mode_.photos.isEmpty()) return;
    const QString text = value(QStringLiteral("keywords"));
    const QString next = KeywordText::addAll(text, mode_.photos.first().keywords);
    if (next == text) return;
    edited_.insert(QStringLiteral("keywords"));
    setValue(QStringLiteral("keywords"), next);
}

void MetadataEditorSheet::removeKeyword(const QString& keyword) {
    noteUserEdit(QStringLiteral("keywords"));
    setValue(QStringLiteral("keywords"), KeywordText::remove(value(QStringLiteral("keywords")), keyword));
}

void MetadataEditorSheet::refreshKeywordChips() {
    for (QWidget* w : chips_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    const QStringList keywords = KeywordText::parse(value(QStringLiteral("keywords")));
    for (const QString& k : keywords) {
        QFrame* c = chip(k, ToolTheme::teal(), 0.12, chips_);
        auto* remove = new QToolButton(c);
        remove->setObjectName(QStringLiteral("removeKeyword"));
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(QStringLiteral("xmark"), Icons::themed(ToolTheme::teal()), 10));
        remove->setIconSize(QSize(9, 9));
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        connect(remove, &QToolButton::clicked, this, [this, k] { removeKeyword(k); });
        static_cast<QHBoxLayout*>(c->layout())->addWidget(remove);
        chips_->layout()->addWidget(c);
    }
    chips_->setVisible(!keywords.isEmpty());
}

void MetadataEditorSheet::refreshAutoKeywords() {
    for (QWidget* w : autoChips_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    const QStringList keywords = (!mode_.batch && !mode_.photos.isEmpty()) ? mode_.photos.first().keywords : QStringList();
    for (const QString& k : keywords) {
        auto* b = new QPushButton(autoChips_);
        b->setText(ToolTheme::plainButtonText(k));
        b->setObjectName(QStringLiteral("autoKeyword"));
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        const QColor c = ToolTheme::purple();
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 3px;"
                                        " padding: 2px 6px; }")
                             .arg(ToolTheme::css(c), ToolTheme::css(QColor(c.red(), c.green(), c.blue(), 26))));
        b->setFont(ToolTheme::font(10));
        connect(b, &QPushButton::clicked, this, [this, k] { addKeyword(k); });
        autoChips_->layout()->addWidget(b);
    }
    autoBlock_->setVisible(!keywords.isEmpty());
}

// ---- footer --------------------------------------------------------------------------------------

void MetadataEditorSheet::refreshFooter() {
    const int m = int(mode_.photos.size());
    summary_->setVisible(mode_.batch);
    summary_->setText(QString::number(countActiveFields()) + QStringLiteral("개 필드 → ") + QString::number(m) +
                      QStringLiteral("장에 적용"));
    if (saving_) return;
    if (mode_.photos.isEmpty()) {
        // Nothing to write to: no save that would report zero files as done.
        save_->setText(QStringLiteral("편집할 사진 없음"));
        save_->setEnabled(false);
        return;
    }
    if (!loaded_) {
        save_->setText(QStringLiteral("불러오는 중…"));
        save_->setEnabled(false);
        return;
    }
    save_->setText(mode_.batch ? QStringLiteral("일괄 적용 (") + QString::number(m) + QStringLiteral("장)")
                               : QStringLiteral("저장"));
    save_->setEnabled(true);
}

// ---- templates -----------------------------------------------------------------------------------

void MetadataEditorSheet::rebuildTemplatePicker(const QString& select) {
    rebuildingPicker_ = true;
    templatePicker_->clear();
    templatePicker_->addItem(QStringLiteral("선택..."), QString());
    int index = 0;
    for (int i = 0; i < templates_.size(); ++i) {
        templatePicker_->addItem(templates_[i].name, templates_[i].name);
        if (!select.isEmpty() && MetadataTemplates::sameName(templates_[i].name, select)) index = i + 1;
    }
    templatePicker_->setCurrentIndex(index);
    rebuildingPicker_ = false;
    refreshTemplateSection();
}

void MetadataEditorSheet::refreshTemplateSection() {
    if (!templateSave_) return;
    templateSave_->setEnabled(!value(QStringLiteral("creator")).isEmpty() || !value(QStringLiteral("copyright")).isEmpty());
    templateDelete_->setEnabled(templatePicker_->currentIndex() > 0);
}

void MetadataEditorSheet::applyTemplate(const MetadataTemplate& t) {
    const auto set = [this](const char* key, const QString& text) {
        edited_.insert(QLatin1String(key));
        setValue(QLatin1String(key), text);
    };
    set("creator", t.creator);
    set("copyright", t.copyright);
    set("usageTerms", t.usageTerms);
    set("instructions", t.instructions);
    if (!t.city.isEmpty()) set("city", t.city);
    if (!t.country.isEmpty()) set("country", t.country);
    refreshTemplateSection();
}

QDialog* MetadataEditorSheet::openSaveTemplate() {
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("saveTemplateSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("템플릿 저장"));
    sheet->setFixedWidth(300);
    auto* col = new QVBoxLayout(sheet);
    col->setSpacing(16);
    col->addWidget(ToolTheme::text(QStringLiteral("템플릿 저장"), ToolTheme::font(13, QFont::DemiBold), {}, sheet));
    auto* name = new QLineEdit(sheet);
    name->setObjectName(QStringLiteral("templateName"));
    name->setPlaceholderText(QStringLiteral("템플릿 이름"));
    name->setText(newTemplateName_);
    col->addWidget(name);
    col->addWidget(ToolTheme::text(QStringLiteral("작가, 저작권, 사용조건이 저장됩니다."), ToolTheme::font(10),
                                   ToolTheme::secondary(), sheet));
    auto* row = new QHBoxLayout;
    QPushButton* cancel = plain(QStringLiteral("취소"), sheet);
    row->addWidget(cancel);
    row->addStretch(1);
    QPushButton* ok = prominent(QStringLiteral("저장"), sheet);
    ok->setObjectName(QStringLiteral("templateSaveConfirm"));
    ok->setEnabled(!newTemplateName_.isEmpty());
    row->addWidget(ok);
    col->addLayout(row);
    connect(name, &QLineEdit::textChanged, sheet, [this, ok](const QString& text) {
        newTemplateName_ = text;
        ok->setEnabled(!text.isEmpty());
    });
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(ok, &QPushButton::clicked, sheet, [this, sheet] {
        saveTemplate(newTemplateName_);
        sheet->accept();
    });
    sheet->open();
    return sheet;
}

void MetadataEditorSheet::saveTemplate(const QString& typedName) {
    const QString name = typedName;  // may refer to newTemplateName_, cleared below
    if (name.isEmpty()) return;
    MetadataTemplate t{name,
                       value(QStringLiteral("creator")),
                       value(QStringLiteral("copyright")),
                       value(QStringLiteral("usageTerms")),
                       value(QStringLiteral("instructions")),
                       value(QStringLiteral("city")),
                       value(QStringLiteral("country"))};
    templates_ = MetadataTemplates::saving(templates_, t);
    MetadataTemplates::store(defaults_, templates_);
    newTemplateName_.clear();
    rebuildTemplatePicker(name);
}

void MetadataEditorSheet::deleteTemplate(const QString& name) {
    templates_ = MetadataTemplates::removing(templates_, name);
    MetadataTemplates::store(defaults_, templates_);
    rebuildTemplatePicker(QString());
}

// ---- saving --------------------------------------------------------------------------------------

void MetadataEditorSheet::save() {
    if (saving_ || !loaded_ || mode_.photos.isEmpty()) return;
    saving_ = true;
    const IPTCMetadata meta = record();
    const QSet<QString> fields = fieldsToWrite();
    const QList<PhotoItem> photos = mode_.photos;
    const int total = int(photos.size());
    save_->setMinimumSize(save_->size());  // the button keeps its size while its label gives way
    save_->setEnabled(false);
    save_->setText(QString());
    save_->setToolTip(QStringLiteral("저장 중… 0/%1").arg(total));
    savingIndicator_->move((save_->width() - savingIndicator_->width()) / 2, (save_->height() - savingIndicator_->height()) / 2);
    savingIndicator_->show();
    QPointer<MetadataEditorSheet> self(this);
    QPointer<PhotoStore> store(&store_);
    auto lastShown = std::make_shared<std::atomic<int>>(0);
    ConcurrentQueue::global(Qos::userInitiated).async([self, store, photos, meta, fields, total, lastShown] {
        const auto progress = [self, lastShown](int done, int all) {
            // About fifty updates at most, whatever the batch size.
            const int step = std::max(1, all / 50);
            if (done != all && done - lastShown->load() < step) return;
            lastShown->store(done);
            MainQueue::async([self, done, all] {
                if (self && self->saving_)
                    self->save_->setToolTip(QStringLiteral("저장 중… %1/%2").arg(done).arg(all));
            });
        };
        const XMPService::BatchWriteResult result = XMPService::batchWriteIPTCDetailed(photos, meta, fields, progress);
        MainQueue::async([self, store, result, meta, fields, total] {
            // The store follows what reached the files, also when the editor has closed meanwhile.
            if (store) MetadataEditing::mirror(*store, result.written, meta, fields);
            if (self) self->finishSave(result, total);
        });
    });
}

void MetadataEditorSheet::finishSave(const XMPService::BatchWriteResult& result, int total) {
    saving_ = false;
    savingIndicator_->hide();
    save_->setToolTip(QString());
    save_->setMinimumSize(0, 0);
    refreshFooter();
    const bool nothing = result.count() == 0;
    QString message = nothing && result.failed.isEmpty() ? QStringLiteral("메타데이터를 저장한 파일이 없습니다.")
                              : QString::number(result.count()) + QStringLiteral("개 파일에 메타데이터가 저장되었습니다.");
    if (!result.failed.isEmpty()) {
        QStringList names;
        for (const QString& f : result.failed.mid(0, 10))
            names << fileName(f) + (result.readOnly.contains(f) ? QStringLiteral(" — 읽기 전용 파일") : QString());
        if (result.failed.size() > 10) names << QStringLiteral("외 %1개").arg(result.failed.size() - 10);
        message += QStringLiteral("\n\n저장하지 못한 파일 (%1개):\n").arg(result.failed.size()) + names.join(QLatin1Char('\n'));
        if (!result.readOnly.isEmpty()) message += QStringLiteral("\n\n읽기 전용 파일은 바꾸지 않고 그대로 두었습니다.");
    }
    Q_UNUSED(total);
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("savedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(result.failed.isEmpty() && !nothing ? QMessageBox::Information : QMessageBox::Warning);
    // Done only when every file took the metadata.
    alert->setWindowTitle(nothing                    ? QStringLiteral("메타데이터 저장 실패")
                          : !result.failed.isEmpty() ? QStringLiteral("메타데이터 저장 일부 실패")
                                                     : QStringLiteral("메타데이터 저장 완료"));
    // File names are shown as they are: the message is plain text.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message);
    QPushButton* ok = alert->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    // After a failure the editor stays open with the typed values, so the save can be retried.
    const bool close = result.failed.isEmpty();
    connect(ok, &QPushButton::clicked, this, [this, close] {
        if (close) accept();
    });
    alert->open();
    emit saveFinished();
}

void MetadataEditorSheet::keyPressEvent(QKeyEvent* event) {
    // Escape alone would close the editor and drop what was typed; Ctrl+Escape cancels.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (event->modifiers() == Qt::ControlModifier) reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
