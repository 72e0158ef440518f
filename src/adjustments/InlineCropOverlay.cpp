#include "adjustments/InlineCropOverlay.h"

#include "adjustments/CropEditorView.h"
#include "adjustments/DevelopStore.h"
#include "adjustments/DoubleClickResetSliderView.h"
#include "model/CardShadowEffect.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

namespace {

const QColor kCropAccent = QColor::fromRgbF(1.0f, 0.76f, 0.03f);

// The floating toolbar's rounded panel.
class ToolbarPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor outline = kCropAccent;
        outline.setAlphaF(0.3f);
        p.setPen(QPen(outline, 1));
        p.setBrush(QColor(0, 0, 0, int(0.82 * 255)));
        p.drawRoundedRect(r, 14, 14);
    }
};

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 18);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,77);"));
    return line;
}

QToolButton* pillButton(QWidget* parent, const QString& text, const QString& style) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

}  // namespace

const std::vector<InlineCropOverlay::AspectPreset>& InlineCropOverlay::presets() {
    static const std::vector<AspectPreset> all{
        {QStringLiteral("Free"), QStringLiteral("자유"), std::nullopt, false},
        {QStringLiteral("1:1"), QStringLiteral("1:1"), 1.0, false},
        {QStringLiteral("3:2"), QStringLiteral("3:2"), 1.5, false},
        {QStringLiteral("2:3"), QStringLiteral("2:3"), 2.0 / 3.0, false},
        {QStringLiteral("4:5"), QStringLiteral("4:5"), 0.8, false},
        {QStringLiteral("16:9"), QStringLiteral("16:9"), 16.0 / 9.0, false},
        {QStringLiteral("Original"), QStringLiteral("원본"), std::nullopt, true},
    };
    return all;
}

InlineCropOverlay::Assists& InlineCropOverlay::assists() {
    static Assists all;
    return all;
}

InlineCropOverlay::InlineCropOverlay(const QString& photoPath, const QImage& image, DevelopStore& store,
                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), photoPath_(photoPath), image_(image), store_(store), onDismiss_(std::move(onDismiss)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    editor_ = new CropEditorView(this);
    editor_->setImage(image_);
    connect(editor_, &CropEditorView::cropEdited, this, [this](const QRectF& rect) { draftRect_ = rect; });
    buildToolbar();

    // Return crops and Escape cancels while the overlay is on screen, wherever the key focus is.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* crop = new QShortcut(QKeySequence(key), this);
        crop->setContext(Qt::WindowShortcut);
        connect(crop, &QShortcut::activated, this, &InlineCropOverlay::confirmCrop);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &InlineCropOverlay::cancel);

    initializeDraft();
}

void InlineCropOverlay::buildToolbar() {
    toolbar_ = new ToolbarPanel(this);
    auto* shadow = new CardShadowEffect(toolbar_);
    shadow->setCornerRadius(14);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, int(0.5 * 255)));
    toolbar_->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);


    presetButton_ = pillButton(toolbar_, QString(),
                               QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,31); border: none;"
                                              " border-radius: 12px; padding: 6px 10px; font-weight: 600; }"
                                              "QToolButton::menu-indicator { image: none; }"));
    presetButton_->setIcon(Icons::icon(QStringLiteral("aspectratio"), Qt::white, 14));
    presetButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    presetButton_->setPopupMode(QToolButton::InstantPopup);
    presetButton_->setFixedWidth(88);
    auto* menu = new QMenu(presetButton_);
    for (const AspectPreset& p : presets()) {
        const QString id = p.id;
        menu->addAction(p.label, this, [this, id] { selectPreset(id); });
    }
    presetButton_->setMenu(menu);
    row->addWidget(presetButton_);
    row->addWidget(divider(toolbar_));

    auto* icon = new QLabel(toolbar_);
    QColor dim(Qt::white);
    dim.setAlphaF(0.7f);
    icon->setPixmap(Icons::pixmap(QStringLiteral("rotate.left"), dim, 14, devicePixelRatioF()));
    row->addWidget(icon);

    slider_ = new DoubleClickResetSlider(-45, 45, 0, 0.5, 5, toolbar_);
    slider_->setFixedWidth(140);
    connect(slider_, &DoubleClickResetSlider::valueEdited, this, [this](double v) {
        draftRotation_ = v;
        syncControls();
    });
    row->addWidget(slider_);

    readout_ = new QLabel(toolbar_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    readout_->setFont(mono);
    readout_->setStyleSheet(QStringLiteral("color: white;"));
    readout_->setFixedWidth(48);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(readout_);
    row->addWidget(divider(toolbar_));

    const Assists& help = assists();
    const QString assistStyle = QStringLiteral(
        "QToolButton { color: white; background: rgba(255,255,255,31); border: none; border-radius: 12px;"
        " padding: 6px 10px; font-weight: 600; } QToolButton:checked { color: black; background: rgb(255,194,8); }"
        " QToolButton:disabled { color: rgba(255,255,255,90); }");
    const auto assistButton = [&](const QString& text, const char* name, const QString& tip) {
        QToolButton* b = pillButton(toolbar_, text, assistStyle);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    if (help.suggestCrop) {
        autoCropButton_ = assistButton(QStringLiteral("자동 크롭"), "autoCropButton",
                                       QStringLiteral("얼굴과 주목 영역을 찾아 3분할 구도로 크롭을 제안합니다"));
        connect(autoCropButton_, &QToolButton::clicked, this, &InlineCropOverlay::suggestCrop);
    }
    if (help.levellingTurn) {
        levelButton_ = assistButton(QStringLiteral("수평 맞춤"), "levelButton", QStringLiteral("수평선을 찾아 기울기를 바로잡습니다"));
        connect(levelButton_, &QToolButton::clicked, this, &InlineCropOverlay::levelHorizon);
    }
    if (help.attentionHeatmap) {
        heatmapButton_ = assistButton(QStringLiteral("주목도"), "heatmapButton", QStringLiteral("시선이 모이는 곳을 붉게 표시합니다"));
        heatmapButton_->setCheckable(true);
        connect(heatmapButton_, &QToolButton::toggled, this, &InlineCropOverlay::setHeatmapShown);
    }
    if (help.suggestCrop || help.levellingTurn || help.attentionHeatmap) row->addWidget(divider(toolbar_));

    cancelButton_ = pillButton(toolbar_, QStringLiteral("취소"),
                               QStringLiteral("QToolButton { color: rgba(255,255,255,217); background: rgba(255,255,255,26);"
                                              " border: none; border-radius: 12px; padding: 6px 10px; font-weight: 600; }"));
    connect(cancelButton_, &QToolButton::clicked, this, &InlineCropOverlay::cancel);
    row->addWidget(cancelButton_);

    cropButton_ = pillButton(toolbar_, QStringLiteral("크롭"),
                             QStringLiteral("QToolButton { color: black; background: rgb(255,194,8); border: none;"
                                            " border-radius: 12px; padding: 6px 12px; font-weight: bold; }"));
    cropButton_->setIcon(Icons::icon(QStringLiteral("checkmark"), Qt::black, 12));
    cropButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(cropButton_, &QToolButton::clicked, this, &InlineCropOverlay::confirmCrop);
    row->addWidget(cropButton_);
}

void InlineCropOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void InlineCropOverlay::placeChildren() {
    editor_->setGeometry(rect());
    const QSize bar = toolbar_->sizeHint();
    toolbar_->setGeometry((width() - bar.width()) / 2, height() - 20 - bar.height(), bar.width(), bar.height());
    toolbar_->raise();
    if (assistMessage_) {
        assistMessage_->adjustSize();
        assistMessage_->move((width() - assistMessage_->width()) / 2, toolbar_->y() - 10 - assistMessage_->height());
        assistMessage_->raise();
    }
}

namespace {

// Runs `work` on a worker and hands its answer to `done` on the main thread while `owner` lives;
// the button stays off meanwhile.
template <typename T>
void runAssist(QObject* owner, QToolButton* button, std::function<T()> work, std::function<void(T)> done) {
    QPointer<QObject> alive(owner);
    QPointer<QToolButton> b(button);
    if (b) b->setEnabled(false);
    ConcurrentQueue::global(Qos::userInitiated).async([alive, b, work = std::move(work), done = std::move(done)] {
        T answer = work();
        MainQueue::async([alive, b, answer = std::move(answer), done] {
            if (!alive) return;
            if (b) b->setEnabled(true);
            done(answer);
        });
    });
}

}  // namespace

void InlineCropOverlay::suggestCrop() {
    const auto& fn = assists().suggestCrop;
    if (!fn || dismissed_) return;
    const QImage image = image_;
    const std::optional<double> aspect = currentAspectRatio();
    runAssist<QRectF>(this, autoCropButton_, [fn, image, aspect] { return fn(image, aspect); }, [this](QRectF rect) {
        if (dismissed_ || !rect.isValid()) return;
        draftRect_ = DevelopSettings::clampCropRect(rect);
        syncControls();
    });
}

void InlineCropOverlay::levelHorizon() {
    const auto& fn = assists().levellingTurn;
    if (!fn || dismissed_) return;
    const QImage image = image_;
    runAssist<std::optional<double>>(this, levelButton_, [fn, image] { return fn(image); },
                                     [this](std::optional<double> turn) {
        if (dismissed_) return;
        if (!assistMessage_) {
            assistMessage_ = new QLabel(this);
            assistMessage_->setObjectName(QStringLiteral("assistMessage"));
            assistMessage_->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,200); border-radius: 8px;"
                                                         " padding: 4px 10px;"));
        }
        if (!turn) {
            assistMessage_->setText(QStringLiteral("기울어진 수평선을 찾지 못했습니다"));
        } else {
            draftRotation_ = std::clamp(std::round(*turn * 10) / 10, -45.0, 45.0);
            assistMessage_->setText(QStringLiteral("수평선 기준 ") + rotationText(draftRotation_) + QStringLiteral(" 보정"));
            syncControls();
        }
        assistMessage_->show();
        placeChildren();
    });
}

void InlineCropOverlay::setHeatmapShown(bool shown) {
    const auto& fn = assists().attentionHeatmap;
    if (!shown || !fn) {
        editor_->setOverlayImage(QImage());
        return;
    }
    const QImage image = image_;
    runAssist<QImage>(this, heatmapButton_, [fn, image] { return fn(image); }, [this](QImage heat) {
        // Switched off again while it was being made: nothing to show.
        if (heatmapButton_ && !heatmapButton_->isChecked()) return;
        editor_->setOverlayImage(heat);
    });
}

QString InlineCropOverlay::rotationText(double degrees) {
    return QString::asprintf("%+.1f", degrees) + QStringLiteral("°");
}

std::optional<double> InlineCropOverlay::currentAspectRatio() const {
    const auto& all = presets();
    const auto it = std::find_if(all.begin(), all.end(), [this](const AspectPreset& p) { return p.id == draftAspectLabel_; });
    if (it == all.end()) return std::nullopt;
    if (it->isOriginal)
        return image_.height() > 0 ? std::optional<double>(double(image_.width()) / image_.height()) : it->ratio;
    return it->ratio;
}

QString InlineCropOverlay::displayLabel() const {
    for (const AspectPreset& p : presets())
        if (p.id == draftAspectLabel_) return p.label;
    return draftAspectLabel_;
}

void InlineCropOverlay::syncControls() {
    editor_->setCropRect(draftRect_);
    editor_->setRotationDegrees(draftRotation_);
    editor_->setAspectRatio(currentAspectRatio());
    slider_->setValue(draftRotation_);
    readout_->setText(rotationText(draftRotation_));
    presetButton_->setText(displayLabel());
}

void InlineCropOverlay::initializeDraft() {
    const DevelopSettings s = store_.get(photoPath_);
    initialSettings_ = s;
    if (!s.cropRect) {
        draftRect_ = QRectF(0, 0, 1, 1);
        draftAspectLabel_ = QStringLiteral("Original");
    } else {
        draftRect_ = *s.cropRect;
        draftAspectLabel_ = s.cropAspectLabel.value_or(QStringLiteral("Original"));
    }
    draftRotation_ = s.cropRotation;
    syncControls();
}

void InlineCropOverlay::selectPreset(const QString& id) {
    const auto& all = presets();
    const auto it = std::find_if(all.begin(), all.end(), [&id](const AspectPreset& p) { return p.id == id; });
    if (it == all.end()) return;
    draftAspectLabel_ = it->id;
    if (it->ratio && image_.height() > 0) {
        const double A = *it->ratio / (double(image_.width()) / image_.height());
        const QPointF c = draftRect_.center();
        double w = draftRect_.width(), h = draftRect_.height();
        // The largest rectangle of the chosen shape inside the current one, about its centre.
        if (A < w / std::max(h, 0.0001))
            w = A * h;
        else
            h = w / A;
        const double x = std::max(std::min(c.x() - w / 2, 1.0), 0.0);
        const double y = std::max(std::min(c.y() - h / 2, 1.0), 0.0);
        draftRect_ = QRectF(x, y, std::max(std::min(w, 1 - x), 0.05), std::max(std::min(h, 1 - y), 0.05));
    } else if (it->isOriginal) {
        draftRect_ = QRectF(0, 0, 1, 1);
    }
    syncControls();
}

void InlineCropOverlay::confirmCrop() {
    if (dismissed_) return;
    DevelopSettings s = store_.get(photoPath_);
    const QRectF& d = draftRect_;
    if (d.width() > 0.98 && d.height() > 0.98 && d.x() < 0.01 && d.y() < 0.01) {
        s.cropRect.reset();
        s.cropAspectLabel.reset();
    } else {
        s.cropRect = d;
        s.cropAspectLabel = draftAspectLabel_;
    }
    s.cropRotation = draftRotation_;
    store_.set(s, photoPath_);
    dismiss();
}

void InlineCropOverlay::cancel() {
    if (dismissed_) return;
    // Only the crop fields go back; exposure or colour changed meanwhile stays.
    DevelopSettings s = store_.get(photoPath_);
    s.cropRect = initialSettings_.cropRect;
    s.cropAspectLabel = initialSettings_.cropAspectLabel;
    s.cropRotation = initialSettings_.cropRotation;
    store_.set(s, photoPath_);
    dismiss();
}

void InlineCropOverlay::dismiss() {
    dismissed_ = true;
    if (onDismiss_) onDismiss_();
}
