#include "tether/TetherComingSoonView.h"

#include "model/Icons.h"
#include "store/PhotoStore.h"
#include "tether/TetherTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

static void initTetherIcons() { Q_INIT_RESOURCE(tether_icons); }

namespace TetherTheme {

QFont font(double size, QFont::Weight weight, bool monospaced, bool rounded) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(weight);
    if (rounded) f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void registerIcons() {
    static const bool done = [] {
        initTetherIcons();
        return true;
    }();
    (void)done;
}

}  // namespace TetherTheme

namespace {

// The round emblem: an orange glow with the connector drawn in an orange-to-red gradient.
class Emblem : public QWidget {
public:
    explicit Emblem(QWidget* parent) : QWidget(parent) { setFixedSize(160, 160); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = rect().center() + QPointF(0.5, 0.5);
        QRadialGradient glow(c, 80);
        glow.setColorAt(10.0 / 80.0, TetherTheme::alpha(TetherTheme::orange(), 0.3));
        glow.setColorAt(1.0, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 80, 80);
        const QPixmap tinted = Icons::gradientPixmap(QStringLiteral("cable.connector"), TetherTheme::orange(),
                                                     TetherTheme::red(), 56, devicePixelRatioF());
        p.drawPixmap(QPointF(c.x() - 28, c.y() - 28), tinted);
    }
};

// "Coming Soon" in an orange-to-yellow gradient.
class GradientText : public QWidget {
public:
    GradientText(const QString& text, const QFont& font, QWidget* parent) : QWidget(parent), text_(text) {
        setFont(font);
        setFixedSize(QFontMetrics(font).horizontalAdvance(text) + 2, QFontMetrics(font).height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, TetherTheme::orange());
        g.setColorAt(1, TetherTheme::yellow());
        p.setPen(QPen(QBrush(g), 1));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

TetherComingSoonView::TetherComingSoonView(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    TetherTheme::registerIcons();
    setObjectName(QStringLiteral("tetherComingSoon"));
    setAttribute(Qt::WA_StyledBackground, false);

    auto* col = new QVBoxLayout(this);
    col->setSpacing(28);
    col->addStretch(1);

    auto* emblem = new Emblem(this);
    col->addWidget(emblem, 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("테더링"), this);
    title->setObjectName(QStringLiteral("comingSoonTitle"));
    title->setFont(TetherTheme::font(28, QFont::Bold, false, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    heading->addWidget(title, 0, Qt::AlignHCenter);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    badgeRow->addStretch(1);
    auto* sparkles = new QLabel(this);
    sparkles->setPixmap(Icons::pixmap(QStringLiteral("sparkles"), TetherTheme::alpha(TetherTheme::yellow(), 0.9), 15,
                                      devicePixelRatioF()));
    badgeRow->addWidget(sparkles);
    auto* badge = new GradientText(QStringLiteral("Coming Soon"), TetherTheme::font(15, QFont::Medium), this);
    badge->setObjectName(QStringLiteral("comingSoonBadge"));
    badgeRow->addWidget(badge);
    badgeRow->addStretch(1);
    heading->addLayout(badgeRow);
    col->addLayout(heading);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("comingSoonCard"));
    card->setMaximumWidth(cardMaxWidth);
    card->setStyleSheet(QStringLiteral("#comingSoonCard { background: rgba(255,255,255,10); border: 0.5px solid "
                                       "rgba(255,255,255,20); border-radius: 16px; }"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(28, 20, 28, 20);
    rows->setSpacing(14);
    rows->addWidget(featureRow(QStringLiteral("camera.aperture"), QStringLiteral("전문 테더링 촬영"),
                               QStringLiteral("Sony · Canon · Nikon 공식 SDK 기반")));
    rows->addWidget(featureRow(QStringLiteral("slider.horizontal.below.rectangle"), QStringLiteral("원격 설정 제어"),
                               QStringLiteral("ISO · 조리개 · 셔터 · WB 실시간 변경")));
    rows->addWidget(featureRow(QStringLiteral("eye.circle"), QStringLiteral("라이브 뷰"),
                               QStringLiteral("HD 실시간 프리뷰 · 초점 확인")));
    rows->addWidget(featureRow(QStringLiteral("arrow.down.circle.dotted"), QStringLiteral("자동 전송"),
                               QStringLiteral("촬영 즉시 앱으로 입력 + 셀렉 바로 시작")));
    // At most the card's width and centred; in a narrower window it shrinks with it.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    cardRow->addWidget(card, 1000);
    cardRow->addStretch(1);
    col->addLayout(cardRow);

    auto* notice = new QLabel(QStringLiteral("곧 찾아뵙겠습니다. 업데이트 공지를 기다려주세요."), this);
    notice->setObjectName(QStringLiteral("comingSoonNotice"));
    notice->setFont(TetherTheme::font(12));
    notice->setStyleSheet(QStringLiteral("color: rgba(235,235,245,170);"));
    col->addWidget(notice, 0, Qt::AlignHCenter);

    auto* back = new QPushButton(QStringLiteral("돌아가기"), this);
    back->setObjectName(QStringLiteral("comingSoonBack"));
    back->setFont(TetherTheme::font(13, QFont::Medium));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,31); border: none; "
                                       "padding: 10px 24px; border-radius: 18px; }"
                                       "QPushButton:pressed { background: rgba(255,255,255,50); }"));
    connect(back, &QPushButton::clicked, this, [this] { store_.startupMode = std::nullopt; });
    col->addWidget(back, 0, Qt::AlignHCenter);
    col->addStretch(1);
}

QWidget* TetherComingSoonView::featureRow(const QString& icon, const QString& title, const QString& subtitle) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("featureRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* symbol = new QLabel(row);
    symbol->setFixedWidth(24);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(Icons::pixmap(icon, TetherTheme::alpha(TetherTheme::orange(), 0.8), 18, devicePixelRatioF()));
    h->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(title, row);
    t->setObjectName(QStringLiteral("featureTitle"));
    t->setFont(TetherTheme::font(14, QFont::DemiBold));
    t->setStyleSheet(QStringLiteral("color: white;"));
    auto* s = new QLabel(subtitle, row);
    s->setObjectName(QStringLiteral("featureSubtitle"));
    s->setFont(TetherTheme::font(12));
    s->setWordWrap(true);
    s->setStyleSheet(QStringLiteral("color: rgba(235,235,245,153);"));
    texts->addWidget(t);
    texts->addWidget(s);
    h->addLayout(texts, 1);
    return row;
}

void TetherComingSoonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.08f, 0.06f, 0.14f));
    g.setColorAt(1, QColor::fromRgbF(0.04f, 0.04f, 0.10f));
    p.fillRect(rect(), g);
}
