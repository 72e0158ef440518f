#include "tether/TetherView.h"

#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/PhysicalKeys.h"
#include "store/PhotoStore.h"
#include "tether/TetherPhotoIntake.h"
#include "tether/TetherService.h"
#include "tether/TetherTheme.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QKeyEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace TetherViewDetail {

// The status dot, with a pulsing ring while a camera is searched for.
class StatusIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double pulseScale READ pulseScale WRITE setPulseScale)
public:
    explicit StatusIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(18, 18);
        auto* out = new QPropertyAnimation(this, "pulseScale", this);
        out->setDuration(1000);
        out->setStartValue(kRest);
        out->setEndValue(1.0);
        out->setEasingCurve(QEasingCurve::InOutQuad);
        auto* back = new QPropertyAnimation(this, "pulseScale", this);
        back->setDuration(1000);
        back->setStartValue(1.0);
        back->setEndValue(kRest);
        back->setEasingCurve(QEasingCurve::InOutQuad);
        pulse_ = new QSequentialAnimationGroup(this);
        pulse_->addAnimation(out);
        pulse_->addAnimation(back);
        pulse_->setLoopCount(-1);
    }
    double pulseScale() const { return scale_; }
    void setPulseScale(double s) {
        scale_ = s;
        update();
    }
    void setState(const QColor& color, bool ring) {
        color_ = color;
        if (ring != ring_) {
            ring_ = ring;
            if (ring) pulse_->start();
            else pulse_->stop();
        }
        update();
    }
    bool ringShown() const { return ring_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(c, 5, 5);
        if (ring_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(TetherTheme::alpha(color_, 0.5), 2));
            const double r = 8 * scale_;
            p.drawEllipse(c, r, r);
        }
    }

private:
    static constexpr double kRest = 0.6;
    QColor color_ = Qt::gray;
    bool ring_ = false;
    double scale_ = 1.0;
    QSequentialAnimationGroup* pulse_ = nullptr;
};

// The last photo fitted into the pane, or the empty-state symbol and text.
class PreviewPanel : public QWidget {
public:
    explicit PreviewPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tetherPreview"));
        setMinimumWidth(200);
    }
    void set(const QImage& image, const QString& fileName, const QString& emptyText) {
        image_ = image;
        fileName_ = fileName;
        emptyText_ = emptyText;
        update();
    }
    QString emptyText() const { return image_.isNull() ? emptyText_ : QString(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), palette().color(QPalette::Window));
        if (!image_.isNull()) {
            const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
            QSizeF size = QSizeF(image_.size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                size.width(), size.height());
            p.drawImage(target, image_);
            if (!fileName_.isEmpty()) {
                const QFont f = TetherTheme::font(AppTheme::fontBody(), QFont::Medium);
                p.setFont(f);
                const QFontMetrics fm(f);
                const QSizeF pill(fm.horizontalAdvance(fileName_) + 24, fm.height() + 8);
                const QRectF r(width() / 2.0 - pill.width() / 2, height() - 16 - pill.height(), pill.width(),
                               pill.height());
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 153));
                p.drawRoundedRect(r, pill.height() / 2, pill.height() / 2);
                p.setPen(Qt::white);
                p.drawText(r, Qt::AlignCenter, fileName_);
            }
            return;
        }
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        const QPixmap symbol = Icons::pixmap(QStringLiteral("camera.viewfinder"), TetherTheme::alpha(secondary, 0.4),
                                             48, devicePixelRatioF());
        const QFont f = TetherTheme::font(AppTheme::fontBody());
        const QFontMetrics fm(f);
        const double total = 48 + 16 + fm.height();
        const double top = height() / 2.0 - total / 2;
        p.drawPixmap(QPointF(width() / 2.0 - 24, top), symbol);
        p.setFont(f);
        p.setPen(secondary);
        p.drawText(QRectF(0, top + 64, width(), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter, emptyText_);
    }

private:
    QImage image_;
    QString fileName_;
    QString emptyText_;
};

}  // namespace TetherViewDetail

using namespace TetherViewDetail;

namespace {

QLabel* label(const QString& text, double size, QWidget* parent, QFont::Weight weight = QFont::Normal,
              bool secondary = false, bool mono = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(TetherTheme::font(size, weight, mono));
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = label(text, AppTheme::fontCaption(), parent, QFont::Medium, true);
    l->setObjectName(QStringLiteral("sectionTitle"));
    return l;
}

QVBoxLayout* column(QWidget* w, int spacing) {
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

QString formatNumber(qint64 n) { return QString::asprintf("%04lld", static_cast<long long>(n)); }

}  // namespace

TetherView::TetherView(PhotoStore& store, std::unique_ptr<TetherService> service, QWidget* parent)
    : QWidget(parent), store_(store), tether_(service ? std::move(service) : std::make_unique<TetherService>()) {
    TetherTheme::registerIcons();
    setObjectName(QStringLiteral("tetherView"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    QWidget* left = controlPanel();
    left->setParent(split);
    split->addWidget(left);
    preview_ = new PreviewPanel(split);
    split->addWidget(preview_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 900});
    h->addWidget(split);

    connect(tether_.get(), &TetherService::changed, this, &TetherView::refresh);
    refresh();
}

TetherView::~TetherView() {
    if (tether_->isActive()) tether_->stopBrowsing();
}

QString TetherView::batterySymbol(int level) {
    QString bucket = QStringLiteral("0");
    if (level >= 76 && level <= 100) bucket = QStringLiteral("100");
    else if (level >= 51 && level <= 75) bucket = QStringLiteral("75");
    else if (level >= 26 && level <= 50) bucket = QStringLiteral("50");
    else if (level >= 1 && level <= 25) bucket = QStringLiteral("25");
    return QStringLiteral("battery.") + bucket;
}

QString TetherView::statusTitle() const {
    if (tether_->isConnected()) return QStringLiteral("연결됨");
    if (tether_->isActive()) return QStringLiteral("카메라 검색 중");
    return QStringLiteral("연결 끊김");
}

QColor TetherView::statusColor() const {
    if (tether_->isConnected()) return AppTheme::success();
    if (tether_->isActive()) return AppTheme::warning();
    return QColor(Qt::gray);
}

double TetherView::pulseScale() const { return indicator_->pulseScale(); }

void TetherView::keyPressEvent(QKeyEvent* event) {
    // Return without modifiers presses the shutter while its section is shown.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier && shutter_->isVisibleTo(this)) {
        // One frame per press: a held Return must not fire the shutter at the keyboard's repeat rate.
        if (!PhysicalKeys::isRepeat(*event)) shutterButton_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TetherView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    QPointer<PhotoStore> store(&store_);
    QPointer<TetherView> self(this);
    tether_->onNewPhoto = [self, store](const QString& path) {
        if (!self) return;
        TetherPhotoIntake::handleNewPhoto(path, store, [self](const QImage& image) {
            if (!self) return;
            self->previewImage_ = image;
            self->refresh();
        }, self);
    };
    if (!tether_->isActive()) tether_->startBrowsing();
}

void TetherView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps tethering; only leaving the screen stops it.
    if (!event->spontaneous() && tether_->isActive()) tether_->stopBrowsing();
}

QWidget* TetherView::divider(QWidget* parent) {
    auto* wrap = new QWidget(parent);
    auto* h = new QHBoxLayout(wrap);
    h->setContentsMargins(4, 0, 4, 0);
    auto* line = new QFrame(wrap);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    h->addWidget(line);
    return wrap;
}

QWidget* TetherView::controlPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("tetherControlPanel"));
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::AlternateBase);
    panel->setMinimumWidth(280);
    panel->setMaximumWidth(400);
    auto* v = column(panel, 0);

    auto* header = new QWidget(panel);
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel(header);
    Icons::setPixmap(icon, QStringLiteral("cable.connector"), Icons::themed(TetherTheme::orange()), 18);
    hr->addWidget(icon);
    hr->addWidget(label(QStringLiteral("테더링"), 16, header, QFont::DemiBold));
    hr->addStretch(1);
    v->addWidget(header);
    v->addWidget(divider(panel));

    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(20);
    col->addWidget(connectionStatusSection());
    col->addWidget(divider(body));
    cameraInfo_ = cameraInfoSection();
    col->addWidget(cameraInfo_);
    cameraInfoDivider_ = divider(body);
    col->addWidget(cameraInfoDivider_);
    helpBanner_ = tetheringModeHelpBanner();
    col->addWidget(helpBanner_);
    helpBannerDivider_ = divider(body);
    col->addWidget(helpBannerDivider_);
    col->addWidget(outputFolderSection());
    col->addWidget(divider(body));
    col->addWidget(filenameTemplateSection());
    col->addWidget(divider(body));
    shutter_ = remoteShutterSection();
    col->addWidget(shutter_);
    shutterDivider_ = divider(body);
    col->addWidget(shutterDivider_);
    col->addWidget(captureStatsSection());
    col->addStretch(1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);
    return panel;
}

QWidget* TetherView::connectionStatusSection() {
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("connectionStatusSection"));
    auto* v = column(w, 8);
    v->addWidget(sectionTitle(QStringLiteral("연결 상태"), w));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    indicator_ = new StatusIndicator(w);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    statusTitle_ = label({}, AppTheme::fontBody(), w, QFont::DemiBold);
    statusTitle_->setObjectName(QStringLiteral("tetherStatusTitle"));
    statusMessage_ = label({}, AppTheme::fontCaption(), w, QFont::Normal, true);
    statusMessage_->setObjectName(QStringLiteral("tetherStatusMessage"));
    statusMessage_->setWordWrap(true);
    statusMessage_->setMaximumHeight(QFontMetrics(statusMessage_->font()).lineSpacing() * 2 + 2);
    texts->addWidget(statusTitle_);
    texts->addWidget(statusMessage_);
    row->addLayout(texts, 1);
    v->addLayout(row);
    return w;
}

QWidget* TetherView::tetheringModeHelpBanner() {
    auto* w = new QFrame(this);
    w->setObjectName(QStringLiteral("tetherHelpBanner"));
    w->setStyleSheet(QStringLiteral("#tetherHelpBanner { background: rgba(255,149,0,20); border: 1px solid "
                                    "rgba(255,149,0,77); border-radius: 8px; }"));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new QLabel(w);
    Icons::setPixmap(icon, QStringLiteral("exclamationmark.triangle.fill"), Icons::themed(TetherTheme::orange()), 14);
    head->addWidget(icon);
    auto* title = label(QStringLiteral("USB 모드 변경 필요"), AppTheme::fontBody(), w, QFont::DemiBold);
    title->setStyleSheet(QStringLiteral("color: rgb(255,149,0); border: none; background: transparent;"));
    head->addWidget(title);
    head->addStretch(1);
    v->addLayout(head);
    auto* text = label(QStringLiteral("카메라가 현재 파일 전송 모드(MTP/Mass Storage)로 연결되어 있어서 촬영 이벤트를 "
                                      "받을 수 없습니다."),
                       AppTheme::fontCaption(), w, QFont::Normal, true);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    v->addWidget(text);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    auto* how = label(QStringLiteral("카메라 메뉴에서 USB 연결 모드 변경:"), AppTheme::fontCaption(), w, QFont::Medium);
    how->setStyleSheet(QStringLiteral("border: none; background: transparent; padding-top: 4px;"));
    steps->addWidget(how);
    steps->addWidget(helpLine(QStringLiteral("Sony"), QStringLiteral("메뉴 → 네트워크 → USB 연결 → PC Remote"), w));
    steps->addWidget(helpLine(QStringLiteral("Canon"), QStringLiteral("MENU → Communication → 통신 방식 → EOS Utility"), w));
    steps->addWidget(helpLine(QStringLiteral("Nikon"), QStringLiteral("SETUP → USB → MTP/PTP → Camera Control"), w));
    steps->addWidget(helpLine(QStringLiteral("Fujifilm"), QStringLiteral("MENU → CONNECT → USB → PC Shoot"), w));
    v->addLayout(steps);
    return w;
}

QWidget* TetherView::helpLine(const QString& brand, const QString& steps, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* b = label(brand, AppTheme::fontCaption(), row, QFont::DemiBold, false, true);
    b->setObjectName(QStringLiteral("helpBrand"));
    b->setFixedWidth(58);
    b->setStyleSheet(QStringLiteral("color: rgb(255,149,0);"));
    h->addWidget(b, 0, Qt::AlignTop);
    auto* s = label(steps, AppTheme::fontCaption(), row, QFont::Normal, true, true);
    s->setObjectName(QStringLiteral("helpSteps"));
    s->setWordWrap(true);
    h->addWidget(s, 1);
    return row;
}

QWidget* TetherView::infoRow(const QString& icon, const QString& text, QLabel** value, QLabel** symbol,
                             QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* i = new QLabel(row);
    i->setFixedWidth(16);
    i->setObjectName(QStringLiteral("infoIcon"));
    i->setProperty("symbol", icon);
    Icons::setPixmap(i, icon, Icons::themed(palette().color(QPalette::PlaceholderText)), 12);
    h->addWidget(i);
    h->addWidget(label(text, AppTheme::fontBody(), row, QFont::Normal, true));
    h->addStretch(1);
    *value = label({}, AppTheme::fontBody(), row, QFont::Medium);
    h->addWidget(*value);
    if (symbol) *symbol = i;
    return row;
}

QWidget* TetherView::cameraInfoSection() {
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("tetherCameraInfo"));
    auto* v = column(w, 8);
    v->addWidget(sectionTitle(QStringLiteral("카메라 정보"), w));
    v->addWidget(infoRow(QStringLiteral("camera"), QStringLiteral("모델"), &modelValue_, nullptr, w));
    modelValue_->setObjectName(QStringLiteral("tetherModel"));
    batteryRow_ = infoRow(QStringLiteral("battery.100"), QStringLiteral("배터리"), &batteryValue_, &batteryIcon_, w);
    batteryRow_->setObjectName(QStringLiteral("tetherBatteryRow"));
    batteryValue_->setObjectName(QStringLiteral("tetherBattery"));
    v->addWidget(batteryRow_);
    return w;
}

QWidget* TetherView::outputFolderSection() {
    auto* w = new QWidget(this);
    auto* v = column(w, 8);
    v->addWidget(sectionTitle(QStringLiteral("저장 폴더"), w));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel(w);
    Icons::setPixmap(icon, QStringLiteral("folder.fill"), Icons::themed(TetherTheme::orange()), 12);
    row->addWidget(icon);
    folderName_ = label({}, AppTheme::fontBody(), w);
    folderName_->setObjectName(QStringLiteral("tetherFolderName"));
    folderName_->setMinimumWidth(40);
    row->addWidget(folderName_, 1);
    auto* change = new QPushButton(QStringLiteral("변경"), w);
    change->setObjectName(QStringLiteral("tetherChangeFolder"));
    change->setFont(TetherTheme::font(AppTheme::fontCaption()));
    connect(change, &QPushButton::clicked, this, &TetherView::selectOutputFolder);
    row->addWidget(change);
    v->addLayout(row);
    folderPath_ = label({}, AppTheme::fontMicro(), w, QFont::Normal, true, true);
    folderPath_->setObjectName(QStringLiteral("tetherFolderPath"));
    folderPath_->setWordWrap(true);
    folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(folderPath_);
    return w;
}

QWidget* TetherView::filenameTemplateSection() {
    auto* w = new QWidget(this);
    auto* v = column(w, 8);
    auto* head = new QHBoxLayout;
    head->addWidget(sectionTitle(QStringLiteral("파일명 템플릿"), w));
    head->addStretch(1);
    sample_ = label({}, AppTheme::fontMicro(), w, QFont::Normal, false, true);
    sample_->setObjectName(QStringLiteral("tetherSample"));
    sample_->setStyleSheet(QStringLiteral("color: rgb(255,149,0);"));
    head->addWidget(sample_);
    v->addLayout(head);

    auto* prefixRow = new QHBoxLayout;
    auto* pl = label(QStringLiteral("접두어"), AppTheme::fontCaption(), w, QFont::Normal, true);
    pl->setFixedWidth(44);
    prefixRow->addWidget(pl);
    prefix_ = new QLineEdit(w);
    prefix_->setObjectName(QStringLiteral("tetherPrefix"));
    prefix_->setPlaceholderText(QStringLiteral("비워두면 원본 이름 유지"));
    prefix_->setFont(TetherTheme::font(AppTheme::fontBody(), QFont::Normal, true));
    connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& text) { tether_->setFilenamePrefix(text); });
    prefixRow->addWidget(prefix_, 1);
    v->addLayout(prefixRow);

    auto* seqRow = new QHBoxLayout;
    auto* sl = label(QStringLiteral("시작 #"), AppTheme::fontCaption(), w, QFont::Normal, true);
    sl->setFixedWidth(44);
    seqRow->addWidget(sl);
    stepper_ = new QSpinBox(w);
    stepper_->setObjectName(QStringLiteral("tetherSequence"));
    stepper_->setRange(1, 99999);
    stepper_->setSingleStep(1);
    stepper_->setFont(TetherTheme::font(AppTheme::fontBody(), QFont::Normal, true));
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != tether_->sequenceNumber()) tether_->setSequenceNumber(value);
    });
    seqRow->addWidget(stepper_, 1);
    auto* reset = new QPushButton(QStringLiteral("리셋"), w);
    reset->setObjectName(QStringLiteral("tetherResetSequence"));
    reset->setFont(TetherTheme::font(AppTheme::fontCaption()));
    connect(reset, &QPushButton::clicked, this, [this] { tether_->setSequenceNumber(1); });
    seqRow->addWidget(reset);
    v->addLayout(seqRow);

    example_ = label({}, AppTheme::fontMicro(), w, QFont::Normal, true, true);
    example_->setObjectName(QStringLiteral("tetherExample"));
    v->addWidget(example_);
    return w;
}

QWidget* TetherView::remoteShutterSection() {
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("tetherShutterSection"));
    auto* v = column(w, 8);
    v->addWidget(sectionTitle(QStringLiteral("원격 촬영"), w));
    shutterButton_ = new QPushButton(QStringLiteral("촬영 (Enter)"), w);
    shutterButton_->setObjectName(QStringLiteral("tetherShutterButton"));
    shutterButton_->setIcon(Icons::icon(QStringLiteral("camera.shutter.button"), Icons::themed(TetherTheme::red()), 16));
    shutterButton_->setFont(TetherTheme::font(AppTheme::fontBody(), QFont::DemiBold));
    shutterButton_->setCursor(Qt::PointingHandCursor);
    shutterButton_->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(255,59,48); background: rgba(255,59,48,38); border: 1px solid rgba(255,59,48,102);"
        " border-radius: 8px; padding: 8px 0; }"
        "QPushButton:pressed { background: rgba(255,59,48,70); }"));
    connect(shutterButton_, &QPushButton::clicked, this, [this] { tether_->triggerShutter(); });
    v->addWidget(shutterButton_);
    return w;
}

QWidget* TetherView::captureStatsSection() {
    auto* w = new QWidget(this);
    auto* v = column(w, 8);
    v->addWidget(sectionTitle(QStringLiteral("촬영 현황"), w));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* countCol = new QVBoxLayout;
    countCol->setSpacing(4);
    count_ = label({}, 28, w, QFont::Bold);
    count_->setObjectName(QStringLiteral("tetherCaptureCount"));
    count_->setStyleSheet(QStringLiteral("color: rgb(255,149,0);"));
    countCol->addWidget(count_, 0, Qt::AlignHCenter);
    countCol->addWidget(label(QStringLiteral("촬영 수"), AppTheme::fontMicro(), w, QFont::Normal, true), 0,
                        Qt::AlignHCenter);
    row->addLayout(countCol);
    latest_ = new QWidget(w);
    auto* lc = column(latest_, 4);
    latestName_ = label({}, AppTheme::fontBody(), latest_, QFont::Medium);
    latestName_->setObjectName(QStringLiteral("tetherLatestName"));
    lc->addWidget(latestName_, 0, Qt::AlignHCenter);
    lc->addWidget(label(QStringLiteral("최근 파일"), AppTheme::fontMicro(), latest_, QFont::Normal, true), 0,
                  Qt::AlignHCenter);
    row->addWidget(latest_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    v->addLayout(row);
    return w;
}

void TetherView::selectOutputFolder() {
    QFileDialog dialog(this, QStringLiteral("테더링 사진을 저장할 폴더를 선택하세요"), tether_->outputFolder());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    tether_->setOutputFolder(dialog.selectedFiles().first());
}

void TetherView::refresh() {
    TetherService& t = *tether_;
    const bool searching = t.isActive() && !t.isConnected();
    indicator_->setState(statusColor(), searching);
    statusTitle_->setText(statusTitle());
    statusMessage_->setText(t.statusMessage());

    cameraInfo_->setVisible(t.isConnected());
    cameraInfoDivider_->setVisible(t.isConnected());
    const bool banner = t.isConnected() && !t.canTriggerShutter();
    helpBanner_->setVisible(banner);
    helpBannerDivider_->setVisible(banner);
    modelValue_->setText(t.cameraName());
    batteryRow_->setVisible(t.batteryLevel().has_value());
    if (const auto level = t.batteryLevel()) {
        batteryValue_->setText(QString::number(*level) + u'%');
        const QString symbol = batterySymbol(*level);
        batteryIcon_->setProperty("symbol", symbol);
        Icons::setPixmap(batteryIcon_, symbol, Icons::themed(palette().color(QPalette::PlaceholderText)), 12);
    }

    const QString folder = t.outputFolder();
    const QFontMetrics fm(folderName_->font());
    folderName_->setText(fm.elidedText(QFileInfo(folder).fileName(), Qt::ElideMiddle, qMax(60, folderName_->width())));
    folderName_->setToolTip(folder);
    folderPath_->setText(folder);

    const QString prefix = t.filenamePrefix();
    if (prefix_->text() != prefix) prefix_->setText(prefix);
    if (stepper_->value() != t.sequenceNumber()) {
        const QSignalBlocker block(stepper_);
        stepper_->setValue(int(t.sequenceNumber()));
    }
    sample_->setVisible(!prefix.isEmpty());
    example_->setVisible(!prefix.isEmpty());
    sample_->setText(prefix + formatNumber(t.sequenceNumber()));
    example_->setText(QStringLiteral("예: IMG_1234.CR3 → ") + prefix + formatNumber(t.sequenceNumber()) +
                      QStringLiteral(".CR3"));

    const bool shutter = t.isConnected() && t.canTriggerShutter();
    shutter_->setVisible(shutter);
    shutterDivider_->setVisible(shutter);

    count_->setText(QString::number(t.captureCount()));
    const auto latest = t.latestPhotoURL();
    latest_->setVisible(latest.has_value());
    if (latest) latestName_->setText(QFileInfo(*latest).fileName());

    QString empty;
    if (t.isActive() && t.isConnected()) empty = QStringLiteral("촬영을 시작하면 여기에 사진이 표시됩니다");
    else if (t.isActive()) empty = QStringLiteral("카메라를 USB로 연결하세요");
    else empty = QStringLiteral("테더링을 시작하면 촬영된 사진을 미리볼 수 있습니다");
    preview_->set(previewImage_, latest ? QFileInfo(*latest).fileName() : QString(), empty);
}

#include "TetherView.moc"
