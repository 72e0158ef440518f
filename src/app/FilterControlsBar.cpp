#include "app/FilterControlsBar.h"

#include "app/FilterRules.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "app/ToolbarButtonsView.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

QSet<int> labelIndexes(const QSet<ColorLabel>& labels) {
    QSet<int> out;
    for (ColorLabel l : labels)
        out.insert(int(l));
    return out;
}

QSet<ColorLabel> labelsFromIndexes(const QSet<int>& indexes) {
    QSet<ColorLabel> out;
    for (int i : indexes)
        if (i >= 0 && i <= 5)
            out.insert(ColorLabel(i));
    return out;
}

namespace {

bool addModifier(Qt::KeyboardModifiers mods) {
    mods |= QGuiApplication::keyboardModifiers();
    return mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
}

// A rounded strip that groups the star or label buttons.
class StripFrame : public QWidget {
public:
    explicit StripFrame(QWidget* parent) : QWidget(parent) {
        setFixedHeight(ShellTheme::buttonHeight());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, ShellTheme::toolbarButtonBg());
    }
};

// Star buttons remember the modifiers of their press.
class StarButton : public ChipButton {
public:
    using ChipButton::ChipButton;
    Qt::KeyboardModifiers mods;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        mods = e->modifiers();
        ChipButton::mousePressEvent(e);
    }
};

ChipButton* clearButton(const QString& tooltip, int size, QWidget* parent) {
    auto* b = new ChipButton(parent);
    b->setSymbol(QStringLiteral("xmark.circle.fill"), ShellTheme::textSecondary(), size);
    b->setFixedSize(size + 4, size + 4);
    b->setToolTip(tooltip);
    return b;
}

} // namespace

ColorDotButton::ColorDotButton(int labelIndex, QWidget* parent) : QAbstractButton(parent), label_(labelIndex) {
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ColorDotButton::setOn(bool on) {
    on_ = on;
    update();
}

void ColorDotButton::mousePressEvent(QMouseEvent* e) {
    modifiers_ = e->modifiers();
    QAbstractButton::mousePressEvent(e);
}

void ColorDotButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ShellTheme::withAlpha(ShellTheme::labelColor(label_), on_ ? 1.0 : 0.45));
    p.drawEllipse(r);
    p.setBrush(Qt::NoBrush);
    p.setPen(on_ ? QPen(Qt::white, 2) : QPen(QColor(255, 255, 255, 38), 1));
    p.drawEllipse(r);
}

FilterControlsBar::FilterControlsBar(PhotoStore& store, FilterHooks hooks, QWidget* parent)
    : QWidget(parent), store_(store), hooks_(std::move(hooks)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    selectedOnly_ = new ChipButton(this);
    connect(selectedOnly_, &QAbstractButton::clicked, this, [this] {
        if (drawnSelectedCount_ > 0)
            store_.showOnlySelected = !store_.showOnlySelected();
    });
    row->addWidget(selectedOnly_);

    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38);"));
    row->addWidget(divider);

    auto* starStrip = new StripFrame(this);
    auto* starRow = new QHBoxLayout(starStrip);
    starRow->setContentsMargins(8, 0, 8, 0);
    starRow->setSpacing(3);
    for (int v = 1; v <= 5; ++v) {
        auto* b = new StarButton(starStrip);
        b->setFixedSize(20, 20);
        connect(b, &QAbstractButton::clicked, this, [this, v, b] { pressStar(v, b->mods); });
        stars_.append(b);
        starRow->addWidget(b);
    }
    starClear_ = clearButton(QStringLiteral("별점 필터 해제"), 12, starStrip);
    connect(starClear_, &QAbstractButton::clicked, this, [this] {
        store_.batchUpdateFilters([this] {
            store_.ratingFilters = QSet<int>();
            store_.minimumRatingFilter = 0;
        });
    });
    starRow->addWidget(starClear_);
    row->addWidget(starStrip);

    auto* labelStrip = new StripFrame(this);
    auto* labelRow = new QHBoxLayout(labelStrip);
    labelRow->setContentsMargins(8, 0, 8, 0);
    labelRow->setSpacing(3);
    for (int i = 1; i <= 5; ++i) {
        auto* d = new ColorDotButton(i, labelStrip);
        connect(d, &QAbstractButton::clicked, this, [this, i, d] { pressLabel(i, d->pressModifiers()); });
        dots_.append(d);
        labelRow->addWidget(d);
    }
    labelClear_ = clearButton(QStringLiteral("라벨 필터 해제"), 12, labelStrip);
    connect(labelClear_, &QAbstractButton::clicked, this,
            [this] { store_.colorLabelFilters = QSet<ColorLabel>(); });
    labelRow->addWidget(labelClear_);
    row->addWidget(labelStrip);

    auto* searchStrip = new StripFrame(this);
    auto* searchRow = new QHBoxLayout(searchStrip);
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->setSpacing(4);
    auto* glass = new QLabel(searchStrip);
    glass->setObjectName(QStringLiteral("searchGlass"));
    Icons::setPixmap(glass, QStringLiteral("magnifyingglass"), [] { return ShellTheme::textSecondary(); },
                     ShellTheme::iconSmall());
    searchRow->addWidget(glass);
    search_ = new QLineEdit(searchStrip);
    search_->setPlaceholderText(QStringLiteral("검색"));
    search_->setFrame(false);
    search_->setFixedWidth(90);
    search_->setFont(ShellTheme::font(ShellTheme::fontBody()));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { store_.searchText = text; });
    searchRow->addWidget(search_);
    searchCount_ = new QLabel(searchStrip);
    searchCount_->setFont(ShellTheme::font(9, QFont::Bold, true));
    searchCount_->setStyleSheet(QStringLiteral("color: white; background: rgba(10,132,255,204); border-radius: 7px;"
                                               " padding: 0px 4px;"));
    searchCount_->setFixedHeight(15);
    searchCount_->setAlignment(Qt::AlignCenter);
    searchRow->addWidget(searchCount_, 0, Qt::AlignVCenter);
    searchClear_ = clearButton(QString(), ShellTheme::fontBody(), searchStrip);
    connect(searchClear_, &QAbstractButton::clicked, this, [this] { store_.searchText = QString(); });
    searchRow->addWidget(searchClear_);
    row->addWidget(searchStrip);

    connect(&store_, &PhotoStore::filtersChanged, this, &FilterControlsBar::refresh);
    connect(&store_, &PhotoStore::selectionChanged, this, &FilterControlsBar::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &FilterControlsBar::refresh);
    refresh();
}

void FilterControlsBar::refresh() {
    // Selection-only button: it counts photos, never the folder cells the focus may rest on.
    drawnSelectedCount_ = store_.selectedPhotoCount();
    const bool onlySelected = store_.showOnlySelected();
    const QColor fg = onlySelected ? QColor(Qt::white) : (ShellTheme::isDark() ? QColor(Qt::white) : QColor(20, 20, 20));
    selectedOnly_->setSymbol(onlySelected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), fg,
                             ShellTheme::iconSmall());
    selectedOnly_->setLabel(QString::number(drawnSelectedCount_), fg,
                            ShellTheme::font(10, QFont::Bold, true));
    selectedOnly_->setPadding(10, 0);
    selectedOnly_->setFixedSide(ShellTheme::buttonHeight(), false);
    selectedOnly_->setBackground(onlySelected ? ShellTheme::withAlpha(ShellTheme::systemColor("blue"), 0.85)
                                              : ShellTheme::toolbarButtonBg());
    selectedOnly_->setContentOpacity(drawnSelectedCount_ > 0 ? 1.0 : 0.5);
    selectedOnly_->setToolTip(ShellTexts::selectedOnlyTooltip(drawnSelectedCount_));

    // Stars.
    drawnStars_ = store_.ratingFilters();
    const QSet<int> lit = FilterRules::litStars(drawnStars_);
    for (int v = 1; v <= 5; ++v) {
        ChipButton* b = stars_[v - 1];
        const bool on = lit.contains(v);
        b->setSymbol(on ? QStringLiteral("star.fill") : QStringLiteral("star"),
                     on ? ShellTheme::starGold() : (ShellTheme::isDark() ? QColor(255, 255, 255, 115) : QColor(0, 0, 0, 90)), ShellTheme::iconSmall());
        b->setActive(on);
        b->setToolTip(ShellTexts::starTooltip(v, store_.ratingCount(v)));
    }
    starClear_->setVisible(!drawnStars_.isEmpty());

    // Colour labels.
    drawnLabels_ = labelIndexes(store_.colorLabelFilters());
    for (ColorDotButton* d : dots_) {
        d->setOn(drawnLabels_.contains(d->labelIndex()));
        d->setToolTip(ShellTexts::colorLabelTooltip(d->labelIndex(), store_.colorLabelCount(ColorLabel(d->labelIndex()))));
    }
    labelClear_->setVisible(!drawnLabels_.isEmpty());

    // Search.
    const QString text = store_.searchText();
    if (search_->text() != text)
        search_->setText(text);
    const bool searching = !text.isEmpty();
    if (searching) {
        int count = 0;
        for (const PhotoItem& p : store_.filteredPhotos())
            if (!p.isFolder && !p.isParentFolder)
                ++count;
        searchCount_->setText(QString::number(count));
    }
    searchCount_->setVisible(searching);
    searchClear_->setVisible(searching);
}

void FilterControlsBar::pressStar(int value, Qt::KeyboardModifiers mods) {
    const QSet<int> next = FilterRules::pressValue(drawnStars_, store_.ratingFilters(), value, addModifier(mods));
    store_.ratingFilters = next;
    store_.minimumRatingFilter = 0;
}

void FilterControlsBar::pressLabel(int labelIndex, Qt::KeyboardModifiers mods) {
    const QSet<int> next = FilterRules::pressValue(drawnLabels_, labelIndexes(store_.colorLabelFilters()), labelIndex,
                                                   addModifier(mods));
    store_.colorLabelFilters = labelsFromIndexes(next);
}

bool FilterControlsBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            store_.restoreKeyFocus();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            store_.restoreKeyFocus();
            QTimer::singleShot(0, this, [this] {
                if (search_->hasFocus())
                    search_->clearFocus();
            });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ActiveFilterBadge::ActiveFilterBadge(PhotoStore& store, FilterHooks hooks, QWidget* parent)
    : QAbstractButton(parent), store_(store), hooks_(std::move(hooks)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &ActiveFilterBadge::clearAll);
    connect(&store_, &PhotoStore::filtersChanged, this, &ActiveFilterBadge::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &ActiveFilterBadge::refresh);
    connect(&store_, &PhotoStore::selectionChanged, this, &ActiveFilterBadge::refresh);
    refresh();
}

bool ActiveFilterBadge::shouldShow() const {
    return FilterRules::activeFilterBadgeVisible(!stars_.isEmpty(), !labels_.isEmpty(), onlySelected_, visual_);
}

void ActiveFilterBadge::refresh() {
    stars_ = store_.ratingFilters->values();
    std::sort(stars_.begin(), stars_.end());
    labels_ = labelIndexes(store_.colorLabelFilters()).values();
    std::sort(labels_.begin(), labels_.end());
    onlySelected_ = store_.showOnlySelected();
    visual_ = store_.visualSearchActive();
    // Photos, not the folder rows that stay listed beside them.
    visibleCount_ = 0;
    if (shouldShow())
        for (const PhotoItem& p : store_.filteredPhotos())
            if (!p.isFolder && !p.isParentFolder) ++visibleCount_;
    setToolTip(ShellTexts::activeFilterTooltip(store_.isRecursiveMode()));
    setVisible(shouldShow());
    updateGeometry();
    update();
}

void ActiveFilterBadge::clearAll() {
    const bool visualWasActive = visual_;
    store_.batchUpdateFilters([this, visualWasActive] {
        store_.ratingFilters = QSet<int>();
        store_.minimumRatingFilter = 0;
        store_.colorLabelFilters = QSet<ColorLabel>();
        store_.showOnlySelected = false;
        if (visualWasActive) {
            if (hooks_.clearVisualSearch)
                hooks_.clearVisualSearch();
            store_.visualSearchActive = false;
        }
    });
}

QSize ActiveFilterBadge::sizeHint() const {
    const QFontMetrics fmStar(ShellTheme::font(9, QFont::Bold, true));
    const QFontMetrics fmCount(ShellTheme::font(10, QFont::Bold, true));
    int w = 7 + 11 + 5;
    int summary = 0;
    int items = 0;
    for (int s : stars_) {
        summary += 8 + 1 + fmStar.horizontalAdvance(QString::number(s));
        ++items;
    }
    summary += int(labels_.size()) * 8;
    items += int(labels_.size());
    if (onlySelected_) { summary += 9; ++items; }
    if (visual_) { summary += 9; ++items; }
    if (items > 1)
        summary += 3 * (items - 1);
    w += summary + 5 + fmCount.horizontalAdvance(QStringLiteral("·")) + 5 +
         fmCount.horizontalAdvance(QString::number(visibleCount_) + QStringLiteral("장")) + 5 + 9 + 7;
    return QSize(w, std::max(fmCount.height(), 14) + 6);
}

void ActiveFilterBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor cyan = ShellTheme::systemColor("cyan");
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, ShellTheme::withAlpha(cyan, 0.15));
    p.setPen(QPen(ShellTheme::withAlpha(cyan, 0.4), 0.5));
    p.drawPath(capsule);
    const qreal dpr = devicePixelRatioF();
    const int cy = height() / 2;
    int x = 7;
    p.drawPixmap(x, cy - 5, Icons::pixmap(QStringLiteral("line.3.horizontal.decrease.circle.fill"), cyan, 11, dpr));
    x += 11 + 5;
    const QFont starFont = ShellTheme::font(9, QFont::Bold, true);
    const QFontMetrics fmStar(starFont);
    bool first = true;
    auto gap = [&] {
        if (!first)
            x += 3;
        first = false;
    };
    for (int s : stars_) {
        gap();
        p.drawPixmap(x, cy - 4, Icons::pixmap(QStringLiteral("star.fill"), AppTheme::readable(ShellTheme::starGold()), 8, dpr));
        x += 9;
        p.setFont(starFont);
        p.setPen(AppTheme::readable(ShellTheme::starGold()));
        const QString t = QString::number(s);
        p.drawText(QRect(x, 0, fmStar.horizontalAdvance(t) + 1, height()), Qt::AlignVCenter, t);
        x += fmStar.horizontalAdvance(t);
    }
    for (int l : labels_) {
        gap();
        p.setPen(QPen(QColor(255, 255, 255, 128), 0.5));
        p.setBrush(ShellTheme::labelColor(l));
        p.drawEllipse(QRectF(x, cy - 4, 8, 8));
        x += 8;
    }
    if (onlySelected_) {
        gap();
        p.drawPixmap(x, cy - 4, Icons::pixmap(QStringLiteral("checkmark.square.fill"), ShellTheme::systemColor("blue"), 9, dpr));
        x += 9;
    }
    if (visual_) {
        gap();
        p.drawPixmap(x, cy - 4, Icons::pixmap(QStringLiteral("sparkle.magnifyingglass"), ShellTheme::systemColor("purple"), 9, dpr));
        x += 9;
    }
    x += 5;
    const QFont countFont = ShellTheme::font(10, QFont::Bold, true);
    const QFontMetrics fm(countFont);
    p.setFont(countFont);
    p.setPen(ShellTheme::textDim());
    p.drawText(QRect(x, 0, 20, height()), Qt::AlignVCenter, QStringLiteral("·"));
    x += fm.horizontalAdvance(QStringLiteral("·")) + 5;
    p.setPen(AppTheme::textPrimary());
    const QString count = QString::number(visibleCount_) + QStringLiteral("장");
    p.drawText(QRect(x, 0, fm.horizontalAdvance(count) + 2, height()), Qt::AlignVCenter, count);
    x += fm.horizontalAdvance(count) + 5;
    p.drawPixmap(x, cy - 4, Icons::pixmap(QStringLiteral("xmark.circle.fill"), ShellTheme::textSecondary(), 9, dpr));
}
