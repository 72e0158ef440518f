#include "export/BatchRenameView.h"

#include "export/ExportWidgets.h"
#include "export/RenameComponentRow.h"
#include "fileops/BatchRename.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"
#include "model/AppTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ExportWidgets;

namespace {

// A name far too long for the disk is shown by its ends, so the reason after it stays in sight.
QString shortenedNames(QString text) {
    static const QRegularExpression longRun(QStringLiteral("\\S{61,}"));
    for (QRegularExpressionMatch m = longRun.match(text); m.hasMatch(); m = longRun.match(text, m.capturedStart() + 59)) {
        const QString run = m.captured();
        text.replace(m.capturedStart(), run.size(), run.left(29) + QStringLiteral("…") + run.right(29));
    }
    return text;
}

QGroupBox* section(const QString& title, QWidget* content) {
    auto* box = new QGroupBox(title);
    box->setFont(ExportWidgets::font(10, QFont::Medium));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(8, 8, 8, 8);
    l->addWidget(content);
    return box;
}

constexpr int kLineHeight = 3;

QWidget* insertionLine() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("insertionLine"));
    line->setFixedHeight(kLineHeight);
    line->setStyleSheet(QStringLiteral("QFrame#insertionLine { background: palette(highlight); border-radius: 1px; margin: 0 4px; }"));
    line->hide();
    return line;
}

}  // namespace

BatchRenameView::BatchRenameView(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("일괄 이름 바꾸기"));
    setObjectName(QStringLiteral("BatchRenameView"));
    RenameComponentItem seq;
    seq.type = RenameComponent::sequence;
    RenameComponentItem text;
    text.type = RenameComponent::text;
    components_ = {seq, text};
    // One selected photo does not narrow the batch: the sheet opens on every listed photo.
    target_ = store_.selectedPhotoIDs->size() >= 2 ? RenameTarget::selected : RenameTarget::all;
    build();
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::filtersChanged})
        connect(&store_, signal, this, &BatchRenameView::refresh);
    rebuildRows();
    refresh();
}

// ---- state ----------------------------------------------------------------------------------------

void BatchRenameView::setSeparator(SeparatorOption v) {
    separator_ = v;
    refresh();
}
void BatchRenameView::setDateFormat(DateFormatOption v) {
    dateFormat_ = v;
    refresh();
}
void BatchRenameView::setSeqStart(int v) {
    seqStart_ = v;
    refresh();
}
void BatchRenameView::setSeqDigits(int v) {
    seqDigits_ = v;
    refresh();
}
void BatchRenameView::setTarget(RenameTarget v) {
    target_ = v;
    refresh();
}
void BatchRenameView::setPreserveRatings(bool v) {
    preserveRatings_ = v;
    refresh();
}

void BatchRenameView::applyPreset(const QList<RenameComponent>& types, SeparatorOption separator) {
    QList<RenameComponentItem> items;
    for (RenameComponent t : types) {
        RenameComponentItem item;
        item.type = t;
        items.append(item);
    }
    components_ = items;
    separator_ = separator;
    rebuildRows();
    refresh();
}

void BatchRenameView::addComponent(RenameComponent type) {
    if (components_.size() >= 5)
        return;
    RenameComponentItem item;
    item.type = type;
    components_.append(item);
    rebuildRows();
    refresh();
}

void BatchRenameView::removeComponent(int index) {
    if (components_.size() <= 1 || index < 0 || index >= components_.size())
        return;
    const QHash<QUuid, int> places = rowPlaces();
    components_.removeAt(index);
    rebuildRows();
    refresh();
    slideRows(places, 350);
}

void BatchRenameView::insertComponent(int index) {
    if (components_.size() > 4 || index < 0 || index >= components_.size())
        return;
    components_.insert(index + 1, RenameComponentItem{});
    rebuildRows();
    refresh();
}

void BatchRenameView::setComponentType(int index, RenameComponent type) {
    if (index < 0 || index >= components_.size())
        return;
    components_[index].type = type;
    if (type != RenameComponent::text)
        components_[index].textValue.clear();
    refresh();
}

void BatchRenameView::setComponentText(int index, const QString& text) {
    if (index < 0 || index >= components_.size())
        return;
    components_[index].textValue = text;
    refresh();
}

void BatchRenameView::beginDrag(const QUuid& id) {
    draggingCompID_ = id;
    refresh();
}

void BatchRenameView::endDrag() {
    if (!draggingCompID_ && !dropInsertIndex_)
        return;
    draggingCompID_.reset();
    dropInsertIndex_.reset();
    refresh();
}

void BatchRenameView::dragEnteredRow(const QUuid& target) {
    CompReorderDropDelegate{target, components_, draggingCompID_, dropInsertIndex_}.dropEntered();
    refreshLines();
}

void BatchRenameView::dragExitedRow(const QUuid& target) {
    CompReorderDropDelegate{target, components_, draggingCompID_, dropInsertIndex_}.dropExited();
    refreshLines();
}

bool BatchRenameView::dropOnRow(const QUuid& target) {
    const QHash<QUuid, int> places = rowPlaces();
    const bool accepted = CompReorderDropDelegate{target, components_, draggingCompID_, dropInsertIndex_}.performDrop();
    refresh();
    slideRows(places, 200);
    return accepted;
}

QHash<QUuid, int> BatchRenameView::rowPlaces() const {
    QHash<QUuid, int> places;
    for (int i = 0; i < rows_.size() && i < components_.size(); ++i)
        places.insert(components_.at(i).id, rows_.at(i)->y());
    return places;
}

// The rows are laid out at their new places at once; each one whose component stood elsewhere is
// shown moving there from its old place.
void BatchRenameView::slideRows(const QHash<QUuid, int>& from, int milliseconds) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    rowsLayout_->activate();
    for (int i = 0; i < rows_.size() && i < components_.size(); ++i) {
        RenameComponentRow* row = rows_.at(i);
        const auto old = from.constFind(components_.at(i).id);
        if (old == from.constEnd() || *old == row->y())
            continue;
        auto* slide = new QPropertyAnimation(row, "pos", row);
        slide->setDuration(milliseconds);
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        slide->setStartValue(QPoint(row->x(), *old));
        slide->setEndValue(row->pos());
        // The layout has the last word on where a row stands.
        connect(slide, &QAbstractAnimation::finished, this, [this] { rowsLayout_->invalidate(); });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// ---- derived ---------------------------------------------------------------------------------------

QList<PhotoItem> BatchRenameView::targetPhotos() const {
    QList<PhotoItem> listed;
    for (const PhotoItem& p : store_.filteredPhotos())
        if (!p.isFolder && !p.isParentFolder)
            listed.append(p);
    const QSet<QUuid>& selected = store_.selectedPhotoIDs();
    if (target_ == RenameTarget::all || selected.size() < 2)
        return listed;
    QList<PhotoItem> out;
    for (const PhotoItem& p : listed)
        if (selected.contains(p.id))
            out.append(p);
    return out;
}

QString BatchRenameView::builtPattern() const {
    return RenameTypes::builtPattern(components_, separator_);
}

QList<BatchRenameView::PreviewLine> BatchRenameView::previewItems() {
    const QList<PhotoItem> photos = targetPhotos();
    // The names the run writes, as its plan makes them safe.
    const QList<BatchRename::PlannedName>& plan = plannedNames();
    QList<PreviewLine> lines;
    for (int i = 0; i < std::min<int>(5, int(photos.size())); ++i)
        lines.append({TextCompare::lastComponent(photos.at(i).displayURL()), plan.value(i).to});
    return lines;
}

const QList<BatchRename::PlannedName>& BatchRenameView::plannedNames() {
    const QList<PhotoItem> photos = targetPhotos();
    QStringList key{builtPattern(), QString::number(seqStart_), QString::number(seqDigits_),
                    QString::number(int(dateFormat_)), QString::number(int(target_)), QString::number(photos.size()),
                    QString::number(store_.photosVersion())};
    for (const PhotoItem& p : photos)
        key << p.jpgURL;
    const QString joined = key.join(QLatin1Char('\n'));
    if (joined != planKey_) {
        BatchRename::Params params;
        params.pattern = builtPattern();
        params.dateFormat = RenameTypes::datePattern(dateFormat_);
        params.seqDigits = seqDigits_;
        params.seqStart = seqStart_;
        cachedPlan_ = BatchRename::planNames(photos, params);
        planKey_ = joined;
    }
    return cachedPlan_;
}

// ---- layout ------------------------------------------------------------------------------------------

void BatchRenameView::build() {
    setFixedSize(620, 580);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("header"));
    header->setStyleSheet(QStringLiteral("QFrame#header { background: %1; }").arg(rgba(palette().color(QPalette::Window), 0.5)));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 10, 16, 10);
    h->addWidget(label(QStringLiteral("일괄 이름 바꾸기"), 13, QFont::Bold));
    h->addStretch(1);
    column->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(12);
    sections->addWidget(section(QStringLiteral("사전 설정"), buildPresets()));
    sections->addWidget(section(QStringLiteral("새 파일 이름"), buildNameBuilder()));
    sections->addWidget(section(QStringLiteral("옵션"), buildOptions()));
    sections->addWidget(section(QStringLiteral("미리 보기"), buildPreview()));
    sections->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(divider());
    column->addWidget(buildFooter());
}

QWidget* BatchRenameView::buildPresets() {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(8);
    auto* presets = new QToolButton;
    presets->setObjectName(QStringLiteral("presetMenu"));
    presets->setText(QStringLiteral("프리셋 선택"));
    presets->setFont(ExportWidgets::font(11));
    presets->setIcon(icon(QStringLiteral("chevron.down"), palette().color(QPalette::WindowText), 9));
    presets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    presets->setLayoutDirection(Qt::RightToLeft);  // the chevron at the right end
    presets->setPopupMode(QToolButton::InstantPopup);
    presets->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    presets->setStyleSheet(QStringLiteral("QToolButton { padding: 5px 8px; background: palette(base); border-radius: 5px; text-align: left; }"
                                          "QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(presets);
    auto add = [&](const QString& name, QList<RenameComponent> types, SeparatorOption sep) {
        QAction* a = menu->addAction(name);
        connect(a, &QAction::triggered, this, [this, types, sep] { applyPreset(types, sep); });
    };
    using C = RenameComponent;
    add(QStringLiteral("텍스트 + 번호"), {C::text, C::sequence}, SeparatorOption::underscore);
    add(QStringLiteral("번호 + 텍스트"), {C::sequence, C::text}, SeparatorOption::underscore);
    menu->addSeparator();
    add(QStringLiteral("날짜 + 번호"), {C::date, C::sequence}, SeparatorOption::underscore);
    add(QStringLiteral("날짜 + 텍스트 + 번호"), {C::date, C::text, C::sequence}, SeparatorOption::underscore);
    menu->addSeparator();
    add(QStringLiteral("원본 + 번호"), {C::original, C::sequence}, SeparatorOption::dash);
    presets->setMenu(menu);
    r->addWidget(presets, 1);

    QStringList targets;
    for (RenameTarget t : RenameTypes::targets())
        targets << RenameTypes::label(t);
    targetRow_ = new SegmentRow(targets, palette().color(QPalette::Highlight), 11, 4, true, this);
    targetRow_->setObjectName(QStringLiteral("targetPicker"));
    targetRow_->setFixedWidth(200);
    targetRow_->onSelect = [this](int i) { setTarget(RenameTypes::targets().at(i)); };
    r->addWidget(targetRow_);

    countBadge_ = label(QString(), 11, QFont::Bold, blue(), true);
    countBadge_->setObjectName(QStringLiteral("countBadge"));
    countBadge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 3px 8px; }")
                                   .arg(AppTheme::readable(blue()).name(), rgba(blue(), 0.10)));
    r->addWidget(countBadge_);
    return w;
}

QWidget* BatchRenameView::buildNameBuilder() {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);
    column->addSpacing(4);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(label(QStringLiteral("구분자"), 10, QFont::Normal, secondary(this)));
    separatorPicker_ = new QComboBox;
    separatorPicker_->setObjectName(QStringLiteral("separatorPicker"));
    for (SeparatorOption s : RenameTypes::separators())
        separatorPicker_->addItem(RenameTypes::label(s));
    separatorPicker_->setFixedWidth(130);
    connect(separatorPicker_, &QComboBox::activated, this, [this](int i) { setSeparator(RenameTypes::separators().at(i)); });
    bottom->addWidget(separatorPicker_);
    bottom->addStretch(1);
    addMenu_ = new QToolButton;
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    addMenu_->setText(QStringLiteral("추가"));
    addMenu_->setIcon(icon(QStringLiteral("plus"), palette().color(QPalette::WindowText), 10));
    addMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addMenu_->setPopupMode(QToolButton::InstantPopup);
    addMenu_->setAutoRaise(true);
    addMenu_->setFixedWidth(60);
    addMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(addMenu_);
    for (RenameComponent c : RenameTypes::components()) {
        QAction* a = menu->addAction(RenameTypes::label(c));
        connect(a, &QAction::triggered, this, [this, c] { addComponent(c); });
    }
    addMenu_->setMenu(menu);
    bottom->addWidget(addMenu_);
    column->addLayout(bottom);
    return w;
}

QWidget* BatchRenameView::buildOptions() {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(16);
    preserve_ = new QCheckBox(QStringLiteral("레이팅/컬러라벨 보존"));
    preserve_->setObjectName(QStringLiteral("preserveRatings"));
    preserve_->setFont(ExportWidgets::font(11));
    preserve_->setChecked(preserveRatings_);
    connect(preserve_, &QCheckBox::toggled, this, [this](bool on) { setPreserveRatings(on); });
    r->addWidget(preserve_);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(label(QStringLiteral("호환성"), 10, QFont::Normal, secondary(this)));
    QLabel* badge = label(QStringLiteral("리눅스"), 10);
    badge->setObjectName(QStringLiteral("platformBadge"));
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 3px; padding: 2px 6px; }").arg(rgba(blue(), 0.15)));
    note->addWidget(badge);
    r->addLayout(note);
    r->addStretch(1);
    return w;
}

QWidget* BatchRenameView::buildPreview() {
    auto* w = new QWidget;
    previewLayout_ = new QVBoxLayout(w);
    previewLayout_->setContentsMargins(0, 0, 0, 0);
    previewLayout_->setSpacing(0);
    return w;
}

QWidget* BatchRenameView::buildFooter() {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* r = new QHBoxLayout;
    column->addLayout(r);
    resultDetailsLabel_ = label(QString(), 10, QFont::Normal, orange());
    resultDetailsLabel_->setObjectName(QStringLiteral("resultDetails"));
    resultDetailsLabel_->setWordWrap(true);
    resultDetailsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultDetailsLabel_->setContentsMargins(16, 0, 16, 10);
    resultDetailsLabel_->hide();
    column->addWidget(resultDetailsLabel_);
    r->setContentsMargins(16, 10, 16, 10);
    r->setSpacing(8);
    renameButton_ = new QPushButton;
    renameButton_->setObjectName(QStringLiteral("renameButton"));
    renameButton_->setDefault(true);
    renameButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; }"
                                                "QPushButton:disabled { background: rgba(128,128,128,90); }")
                                     .arg(AppTheme::underWhite(blue()).name()));
    auto* inner = new QHBoxLayout(renameButton_);
    inner->setContentsMargins(14, 4, 14, 4);
    inner->setSpacing(4);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(14, 4);
    spinner_ = spinner;
    inner->addWidget(spinner_);
    QLabel* text = label(QStringLiteral("이름 바꾸기"), 12, QFont::DemiBold, QColor(Qt::white));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(text);
    renameButton_->setMinimumSize(110, 28);
    connect(renameButton_, &QPushButton::clicked, this, &BatchRenameView::performRename);
    r->addWidget(renameButton_);
    undoButton_ = new QPushButton(QStringLiteral("되돌리기"));
    undoButton_->setObjectName(QStringLiteral("undoButton"));
    undoButton_->setIcon(icon(QStringLiteral("arrow.uturn.backward"), palette().color(QPalette::ButtonText), 11));
    undoButton_->setAutoDefault(false);
    connect(undoButton_, &QPushButton::clicked, this, &BatchRenameView::performUndo);
    r->addWidget(undoButton_);
    r->addStretch(1);
    resultIcon_ = new QLabel;
    resultIcon_->setObjectName(QStringLiteral("resultIcon"));
    r->addWidget(resultIcon_);
    resultText_ = label(QString(), 10);
    resultText_->setObjectName(QStringLiteral("resultMessage"));
    r->addWidget(resultText_);
    r->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    r->addWidget(close);
    return w;
}

void BatchRenameView::rebuildRows() {
    for (RenameComponentRow* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    for (QWidget* line : lines_)
        line->deleteLater();
    rows_.clear();
    lines_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0))
        delete item;
    for (int i = 0; i < components_.size(); ++i) {
        QWidget* line = insertionLine();
        lines_.append(line);
        rowsLayout_->addWidget(line);
        auto* row = new RenameComponentRow(*this);
        rows_.append(row);
        rowsLayout_->addWidget(row);
        rowsLayout_->addSpacing(4);
    }
    QWidget* last = insertionLine();
    lines_.append(last);
    rowsLayout_->addWidget(last);
}

void BatchRenameView::refreshLines() {
    for (int i = 0; i < lines_.size(); ++i) {
        QWidget* line = lines_[i];
        const bool shown = dropInsertIndex_ == i;
        if (shown == line->isVisibleTo(line->parentWidget()))
            continue;
        line->setVisible(shown);
        if (!shown)
            continue;  // a line goes at once
        // It opens from nothing to its height.
        auto* open = new QVariantAnimation(line);
        open->setDuration(150);
        open->setEasingCurve(QEasingCurve::InOutQuad);
        open->setStartValue(0);
        open->setEndValue(kLineHeight);
        line->setFixedHeight(0);
        connect(open, &QVariantAnimation::valueChanged, line, [line](const QVariant& h) { line->setFixedHeight(h.toInt()); });
        open->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void BatchRenameView::refresh() {
    if (rows_.size() != components_.size())
        rebuildRows();
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i]->bind(components_.at(i), i, int(components_.size()));
    refreshLines();
    addMenu_->setVisible(components_.size() <= 4);
    {
        const QSignalBlocker block(separatorPicker_);
        separatorPicker_->setCurrentIndex(int(separator_));
    }
    targetRow_->setSelected(int(target_));
    {
        const QSignalBlocker block(preserve_);
        preserve_->setChecked(preserveRatings_);
    }

    const QList<PhotoItem> photos = targetPhotos();
    countBadge_->setText(QStringLiteral("%1장").arg(photos.size()));

    while (QLayoutItem* item = previewLayout_->takeAt(0)) {
        delete item->widget();  // labels only: nothing of them is in use
        delete item;
    }
    const QList<PreviewLine> lines = previewItems();
    const QList<BatchRename::PlannedName>& plan = plannedNames();
    QStringList clashes;
    for (const BatchRename::PlannedName& n : plan)
        if (!n.problem.isEmpty())
            clashes << shortenedNames((n.to.isEmpty() ? n.from : n.from + QStringLiteral(" → ") + n.to) + QStringLiteral(": ") + n.problem);
    if (lines.isEmpty()) {
        QLabel* empty = label(QStringLiteral("미리보기할 사진이 없습니다"), 10, QFont::Normal, secondary(this));
        empty->setObjectName(QStringLiteral("previewEmpty"));
        empty->setContentsMargins(8, 8, 8, 8);
        previewLayout_->addWidget(empty);
    }
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("previewRow"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(8, 4, 8, 4);
        r->setSpacing(0);
        QLabel* original = label(lines[i].first, 10, QFont::Normal, secondary(this), true);
        original->setObjectName(QStringLiteral("previewOriginal"));
        const QString problem = plan.value(i).problem;
        QLabel* renamed = label(lines[i].second, 10, QFont::Medium, problem.isEmpty() ? blue() : orange(), true);
        renamed->setObjectName(QStringLiteral("previewRenamed"));
        // A name that cannot be taken says so on its own line.
        if (!problem.isEmpty()) {
            renamed->setText(QStringLiteral("⚠ ") + lines[i].second);
            renamed->setToolTip(problem);
            renamed->setProperty("problem", problem);
        }
        // However long a name, the sheet keeps its width: the line is cut at its edge.
        for (QLabel* l : {original, renamed}) {
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            l->setMinimumWidth(0);
        }
        QLabel* arrow = symbol(QStringLiteral("arrow.right"), blue(), 8);
        auto* slot = new QWidget;
        slot->setFixedWidth(28);
        auto* s = new QHBoxLayout(slot);
        s->setContentsMargins(0, 0, 0, 0);
        s->addWidget(arrow, 0, Qt::AlignCenter);
        r->addWidget(original, 1);
        r->addWidget(slot);
        r->addWidget(renamed, 1);
        previewLayout_->addWidget(row);
        if (i + 1 < lines.size()) {
            QFrame* d = divider();
            d->setContentsMargins(8, 0, 8, 0);
            previewLayout_->addWidget(d);
        }
    }
    if (photos.size() > 5) {
        QLabel* more = label(QStringLiteral("... 외 %1개").arg(photos.size() - 5), 9, QFont::Normal, secondary(this));
        more->setObjectName(QStringLiteral("previewMore"));
        more->setContentsMargins(8, 4, 8, 4);
        previewLayout_->addWidget(more);
    }
    previewLayout_->addWidget(divider());
    auto* countRow = new QWidget;
    auto* c = new QHBoxLayout(countRow);
    c->setContentsMargins(6, 6, 6, 6);
    c->setSpacing(6);
    c->addWidget(clashes.isEmpty() ? symbol(QStringLiteral("checkmark.circle.fill"), green(), 12)
                                   : symbol(QStringLiteral("exclamationmark.triangle.fill"), orange(), 12));
    // Photos already named so are not renamed either.
    int renaming = 0;
    for (const BatchRename::PlannedName& n : plan)
        renaming += n.problem.isEmpty() && n.to != n.from ? 1 : 0;
    QLabel* count = label(QStringLiteral("%1개 파일 이름 변경 예정").arg(renaming), 11);
    count->setObjectName(QStringLiteral("previewCount"));
    c->addWidget(count);
    c->addStretch(1);
    previewLayout_->addWidget(countRow);
    if (!clashes.isEmpty()) {
        QStringList shown = clashes.mid(0, 5);
        if (clashes.size() > 5)
            shown << QStringLiteral("... 외 %1개").arg(clashes.size() - 5);
        QLabel* clashLabel = label(QStringLiteral("%1개는 이름을 바꿀 수 없어 그대로 둡니다:\n").arg(clashes.size()) + shown.join(QLatin1Char('\n')),
                            10, QFont::Normal, orange());
        clashLabel->setObjectName(QStringLiteral("previewClashes"));
        clashLabel->setWordWrap(true);
        clashLabel->setContentsMargins(8, 0, 8, 6);
        previewLayout_->addWidget(clashLabel);
    }

    spinner_->setVisible(isRenaming_);
    renameButton_->setEnabled(!TextCompare::trimmedSpaces(builtPattern()).isEmpty() && !isRenaming_);
    undoButton_->setVisible(canUndo_);
    // One run at a time: an undo cannot start while a rename or undo runs.
    undoButton_->setEnabled(!isRenaming_);
    resultIcon_->setVisible(resultMessage_.has_value());
    resultText_->setVisible(resultMessage_.has_value());
    if (resultMessage_) {
        resultIcon_->setPixmap(
            icon(resultIsError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"),
                 resultIsError_ ? orange() : green(), 12)
                .pixmap(12, 12));
        resultIcon_->setProperty("symbol", resultIsError_ ? QStringLiteral("exclamationmark.triangle.fill")
                                                          : QStringLiteral("checkmark.circle.fill"));
        resultText_->setText(*resultMessage_);
    }
    resultDetailsLabel_->setVisible(resultMessage_.has_value() && !resultDetails_.isEmpty());
    resultDetailsLabel_->setText(resultDetails_.join(QLatin1Char('\n')));
}

// ---- runs --------------------------------------------------------------------------------------------

void BatchRenameView::performRename() {
    if (isRenaming_)
        return;
    isRenaming_ = true;
    resultMessage_.reset();
    resultDetails_.clear();
    canUndo_ = false;
    refresh();
    BatchRename::Params params;
    params.pattern = builtPattern();
    params.dateFormat = RenameTypes::datePattern(dateFormat_);
    params.seqDigits = seqDigits_;
    params.seqStart = seqStart_;
    params.preserveRatings = preserveRatings_;
    QPointer<BatchRenameView> self(this);
    PhotoStore* store = &store_;
    BatchRename::batchRename(store_, targetPhotos(), params, BatchRename::defaultHooks(),
                             [self, store](const BatchRename::Outcome& outcome) {
                                 if (!self)
                                     return;
                                 self->isRenaming_ = false;
                                 if (outcome.refused) {
                                     self->refresh();
                                     return;
                                 }
                                 self->resultDetails_.clear();
                                 for (const QString& error : outcome.errors.mid(0, 5))
                                     self->resultDetails_ << shortenedNames(error);
                                 if (outcome.errors.size() > 5)
                                     self->resultDetails_ << QStringLiteral("... 외 %1개").arg(outcome.errors.size() - 5);
                                 if (!outcome.errors.isEmpty()) {
                                     self->resultMessage_ = QStringLiteral("성공 %1, 실패 %2").arg(outcome.renamed).arg(outcome.errors.size());
                                     self->resultIsError_ = true;
                                 } else {
                                     self->resultMessage_ = QStringLiteral("%1개 파일 변경 완료").arg(outcome.renamed);
                                     self->resultIsError_ = false;
                                 }
                                 // Undo is offered for what this run renamed.
                                 self->canUndo_ = outcome.renamed > 0 && !store->lastRenameMap.isEmpty();
                                 self->refresh();
                             });
}

void BatchRenameView::performUndo() {
    if (isRenaming_)
        return;
    isRenaming_ = true;
    refresh();
    QPointer<BatchRenameView> self(this);
    BatchRename::undoBatchRename(store_, BatchRename::defaultHooks(), [self](bool ok) {
        if (!self)
            return;
        self->isRenaming_ = false;
        self->canUndo_ = false;
        self->resultDetails_.clear();
        self->resultMessage_ = ok ? QStringLiteral("되돌리기 완료") : QStringLiteral("되돌리기 실패");
        self->resultIsError_ = !ok;
        self->refresh();
    });
}
