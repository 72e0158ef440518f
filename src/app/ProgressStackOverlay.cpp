#include "app/ProgressStackOverlay.h"

#include "app/ShellTheme.h"
#include "model/CardShadowEffect.h"
#include "store/LastingMessage.h"
#include "store/PhotoStore.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// Stand-in panel: a title, a detail line and a bar, on a dark rounded card.
class PlainProgressPanel : public QWidget {
public:
    PlainProgressPanel(PhotoStore& store, ProgressStack::Kind kind, QWidget* parent)
        : QWidget(parent), store_(store), kind_(kind) {
        setFixedWidth(360);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(14, 10, 14, 10);
        col->setSpacing(6);
        title_ = new QLabel(this);
        title_->setFont(ShellTheme::font(12, QFont::DemiBold));
        title_->setStyleSheet(QStringLiteral("color: white;"));
        bar_ = new QProgressBar(this);
        bar_->setFixedHeight(6);
        bar_->setTextVisible(false);
        bar_->setRange(0, 1000);
        bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none; border-radius: 3px; }"
                                           "QProgressBar::chunk { background: #0A84FF; border-radius: 3px; }"));
        col->addWidget(title_);
        col->addWidget(bar_);
        DarkCard::install(this);
        refresh();
    }

    void refresh() {
        QString title;
        double fraction = -1;
        switch (kind_) {
        case ProgressStack::Kind::backup: title = QStringLiteral("백업 중..."); break;
        case ProgressStack::Kind::transfer:
        case ProgressStack::Kind::exportBar:
            title = store_.bgExportLabel().isEmpty() ? QStringLiteral("내보내기 중...")
                                                     : store_.bgExportLabel() + QStringLiteral(" 중...");
            if (store_.bgExportTotal() > 0)
                title += QStringLiteral("  %1/%2").arg(store_.bgExportDone()).arg(store_.bgExportTotal());
            fraction = store_.bgExportProgress();
            break;
        case ProgressStack::Kind::aiClassify: {
            const auto pr = store_.aiClassifyProgress();
            title = QStringLiteral("AI 분류 중...  %1/%2").arg(pr.first).arg(pr.second);
            fraction = pr.second > 0 ? double(pr.first) / pr.second : 0;
            break;
        }
        case ProgressStack::Kind::qualityAnalysis:
            title = QStringLiteral("품질 분석 중...");
            fraction = store_.analyzeProgress();
            break;
        case ProgressStack::Kind::visionAnalysis:
            title = store_.isGroupingFaces() ? QStringLiteral("얼굴 그룹화 중...") : QStringLiteral("장면 분류 중...");
            fraction = store_.isGroupingFaces() ? store_.faceGroupProgress() : store_.classifyProgress();
            break;
        case ProgressStack::Kind::fileMove:
            title = (store_.fileMoveLabel().isEmpty() ? QStringLiteral("파일 이동 중...") : store_.fileMoveLabel()) +
                    QStringLiteral("  %1/%2").arg(store_.fileMoveDone()).arg(store_.fileMoveTotal());
            fraction = store_.fileMoveTotal() > 0 ? double(store_.fileMoveDone()) / store_.fileMoveTotal() : 0;
            break;
        case ProgressStack::Kind::clientUpload: title = QStringLiteral("클라이언트 셀렉 업로드 중..."); break;
        }
        title_->setText(title);
        if (fraction < 0) {
            bar_->setRange(0, 0);
        } else {
            bar_->setRange(0, 1000);
            bar_->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
        }
    }

    ProgressStack::Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override {
        DarkCard::paint(this);
    }

private:
    PhotoStore& store_;
    ProgressStack::Kind kind_;
    QLabel* title_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

} // namespace

ProgressStackOverlay::ProgressStackOverlay(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (parent)
        parent->installEventFilter(this);
    connect(&store_, &PhotoStore::progressChanged, this, &ProgressStackOverlay::refresh);
    refresh();
}

void ProgressStackOverlay::setPanelFactory(ProgressStack::Kind kind, PanelFactory factory) {
    factories_.insert(int(kind), std::move(factory));
    kinds_.clear(); // rebuild with the new panel
    refresh();
}

void ProgressStackOverlay::setExternalInputs(std::function<void(ProgressStack::Inputs&)> fill) {
    external_ = std::move(fill);
    refresh();
}

QWidget* ProgressStackOverlay::makePanel(ProgressStack::Kind kind, int ordinal) {
    if (auto f = factories_.value(int(kind)))
        if (QWidget* w = f(this, ordinal))
            return w;
    return new PlainProgressPanel(store_, kind, this);
}

void ProgressStackOverlay::refresh() {
    ProgressStack::Inputs in;
    in.bgExportActive = store_.bgExportActive();
    in.bgExportLabel = store_.bgExportLabel();
    in.aiClassifying = store_.isAIClassifying();
    in.analyzing = store_.isAnalyzing();
    in.classifyingScenes = store_.isClassifyingScenes();
    in.groupingFaces = store_.isGroupingFaces();
    in.fileMoveActive = store_.fileMoveActive();
    if (external_)
        external_(in);
    const QList<ProgressStack::Kind> kinds = ProgressStack::panels(in);
    if (kinds != kinds_ || panels_.size() != kinds.size()) {
        qDeleteAll(panels_);
        panels_.clear();
        QHash<int, int> ordinals;
        for (ProgressStack::Kind k : kinds) {
            QWidget* panel = makePanel(k, ordinals[int(k)]++);
            panel->setParent(this);
            if (panel->metaObject()->indexOfSignal("offsetChanged()") >= 0)
                connect(panel, SIGNAL(offsetChanged()), this, SLOT(reposition()));
            panel->show();
            panels_.append(panel);
        }
        kinds_ = kinds;
    } else {
        for (QWidget* w : panels_)
            if (auto* plain = dynamic_cast<PlainProgressPanel*>(w))
                plain->refresh();
    }
    setVisible(!kinds_.isEmpty());
    reposition();
}

void ProgressStackOverlay::reposition() {
    if (!parentWidget())
        return;
    // The overlay covers the window; only the panels (and their shadows) take part in painting
    // and clicks, so a dragged panel can go anywhere.
    setGeometry(parentWidget()->rect());
    constexpr int spacing = 8;
    constexpr int shadowMargin = 24;
    int bottom = height() - 40;
    QRegion area;
    for (auto it = panels_.crbegin(); it != panels_.crend(); ++it) {
        QWidget* panel = *it;
        const QSize size = panel->sizeHint().expandedTo(panel->minimumSize()).boundedTo(panel->maximumSize());
        const QPoint offset = panel->property("dragOffset").toPoint();
        const QRect place((width() - size.width()) / 2, bottom - size.height(), size.width(), size.height());
        panel->setGeometry(place.translated(offset));
        area += panel->geometry().adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
        bottom = place.top() - spacing;
    }
    if (area.isEmpty())
        area = QRegion(0, 0, 1, 1);
    setMask(area);
    raise();
}

bool ProgressStackOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    return QWidget::eventFilter(watched, event);
}

ToastOverlay::ToastOverlay(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    if (parent)
        parent->installEventFilter(this);
    connect(&store_, &PhotoStore::sheetsChanged, this, &ToastOverlay::refresh);
    hide();
    refresh();
}

namespace {
constexpr int kToastPadX = 16;
constexpr int kToastPadY = 10;
constexpr int kToastShadow = 4;
constexpr int kCloseMark = 18;
}  // namespace

QRect ToastOverlay::textBox() const {
    const QFontMetrics fm(ShellTheme::font(13, QFont::Medium));
    const int room = parentWidget() ? std::max(200, parentWidget()->width() - 80) : 900;
    const int extra = 2 * kToastPadX + 2 * kToastShadow + (kept_ ? kCloseMark + 8 : 0);
    return fm.boundingRect(QRect(0, 0, room - extra, 10000), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

QSize ToastOverlay::sizeHint() const {
    const QRect box = textBox();
    const int extra = kept_ ? kCloseMark + 8 : 0;
    return QSize(box.width() + 2 * kToastPadX + extra + 2 * kToastShadow, box.height() + 2 * kToastPadY + 2 * kToastShadow);
}

QRect ToastOverlay::closeMarkRect() const {
    if (!kept_)
        return {};
    return QRect(width() - kToastShadow - kToastPadX / 2 - kCloseMark, (height() - kCloseMark) / 2, kCloseMark, kCloseMark);
}

void ToastOverlay::refresh() {
    const bool show = store_.showToast();
    const QString text = store_.toastMessage();
    const bool kept = show && LastingMessage::isShown(store_);
    const bool changed = text != text_ || kept != kept_;
    text_ = text;
    kept_ = kept;
    setAttribute(Qt::WA_TransparentForMouseEvents, !kept_);
    setCursor(kept_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(kept_ ? QStringLiteral("닫기") : QString());
    if (show == shown_) {
        if (changed) {
            reposition();
            update();
        }
        return;
    }
    shown_ = show;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(300);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(show ? 1.0 : 0.0);
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(300);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    reposition();
    const QPoint rest = pos();
    const QPoint below = rest + QPoint(0, 60);
    slide->setStartValue(show ? below : rest);
    slide->setEndValue(show ? rest : below);
    if (show)
        QWidget::show();
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (!shown_)
            hide();
        reposition();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastOverlay::reposition() {
    if (!parentWidget())
        return;
    const QSize s = sizeHint();
    resize(s);
    move((parentWidget()->width() - s.width()) / 2, parentWidget()->height() - 60 - s.height() + kToastShadow);
    raise();
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kToastShadow, kToastShadow, -kToastShadow, -kToastShadow);
    QPainterPath shadow;
    shadow.addRoundedRect(card.translated(0, 0).adjusted(-2, -2, 2, 2), 10, 10);
    p.fillPath(shadow, QColor(0, 0, 0, 40));
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    p.fillPath(path, QColor(0, 0, 0, 204));
    p.setFont(ShellTheme::font(13, QFont::Medium));
    p.setPen(Qt::white);
    QRectF textArea = card.adjusted(kToastPadX, kToastPadY, -kToastPadX, -kToastPadY);
    if (kept_) {
        textArea.setRight(textArea.right() - kCloseMark - 8);
        // The close mark: a light cross in a faint circle.
        const QRectF mark = QRectF(closeMarkRect()).adjusted(1, 1, -1, -1);
        p.setBrush(QColor(255, 255, 255, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(mark);
        p.setPen(QPen(QColor(255, 255, 255, 220), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = mark.adjusted(5, 5, -5, -5);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
        p.setPen(Qt::white);
    }
    p.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

void ToastOverlay::mousePressEvent(QMouseEvent* event) {
    // Only a kept message takes the mouse; a click anywhere on it closes it.
    if (kept_) {
        LastingMessage::dismiss(store_);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    return QWidget::eventFilter(watched, event);
}
