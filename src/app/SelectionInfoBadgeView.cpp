#include "app/SelectionInfoBadgeView.h"

#include "model/Icons.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"
#include "store/PhotoStore.h"

#include <QPainter>
#include <QPainterPath>

SelectionInfoBadge::SelectionInfoBadge(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    connect(&store_, &PhotoStore::selectionChanged, this, &SelectionInfoBadge::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &SelectionInfoBadge::refresh);
    connect(&store_, &PhotoStore::filtersChanged, this, &SelectionInfoBadge::refresh);
    refresh();
}

void SelectionInfoBadge::refresh() {
    QList<int> ratings;
    for (const PhotoItem& p : store_.multiSelectedPhotos())
        ratings.append(p.rating);
    counts_ = FilterRules::countRatings(ratings);
    QStringList spoken{ShellTexts::selectionBadgeText(counts_.total)};
    if (counts_.total >= 1) {
        for (int s = 1; s <= 5; ++s)
            if (counts_.perStar[s] > 0) spoken << QStringLiteral("별 %1개 %2장").arg(s).arg(counts_.perStar[s]);
        if (counts_.unrated > 0) spoken << QStringLiteral("미분류 %1장").arg(counts_.unrated);
    }
    setAccessibleDescription(spoken.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

QSize SelectionInfoBadge::sizeHint() const {
    const QFontMetrics fmTitle(ShellTheme::font(11, QFont::Bold));
    const QFontMetrics fmSmall(ShellTheme::font(9));
    const QFontMetrics fmBold(ShellTheme::font(9, QFont::Bold));
    int w = 8 + fmTitle.horizontalAdvance(ShellTexts::selectionBadgeText(counts_.total)) + 8;
    if (counts_.total >= 1) {
        w += 6 + 1;
        for (int s = 1; s <= 5; ++s)
            if (counts_.perStar[s] > 0)
                w += 6 + 7 + 1 + fmSmall.horizontalAdvance(QString::number(s) + ':') + 1 +
                     fmBold.horizontalAdvance(QString::number(counts_.perStar[s]));
        if (counts_.unrated > 0)
            w += 6 + fmSmall.horizontalAdvance(QStringLiteral("미분류:")) + 1 +
                 fmBold.horizontalAdvance(QString::number(counts_.unrated));
    }
    return QSize(w, fmTitle.height() + 8);
}

void SelectionInfoBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(path, ShellTheme::accent());
    const QFont title = ShellTheme::font(11, QFont::Bold);
    const QFont small = ShellTheme::font(9);
    const QFont bold = ShellTheme::font(9, QFont::Bold);
    int x = 8;
    auto text = [&](const QString& t, const QFont& f, const QColor& c) {
        p.setFont(f);
        p.setPen(c);
        const int w = QFontMetrics(f).horizontalAdvance(t);
        p.drawText(QRect(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, t);
        x += w;
    };
    text(ShellTexts::selectionBadgeText(counts_.total), title, Qt::white);
    if (counts_.total < 1)
        return;
    x += 6;
    p.fillRect(QRectF(x, (height() - 12) / 2.0, 1, 12), QColor(255, 255, 255, 77));
    x += 1;
    const QColor dim(255, 255, 255, 179);
    for (int s = 1; s <= 5; ++s) {
        if (counts_.perStar[s] <= 0)
            continue;
        x += 6;
        p.drawPixmap(x, (height() - 7) / 2, Icons::pixmap(QStringLiteral("star.fill"), ShellTheme::systemColor("yellow"), 7,
                                                         devicePixelRatioF()));
        x += 8;
        text(QString::number(s) + QLatin1Char(':'), small, dim);
        x += 1;
        text(QString::number(counts_.perStar[s]), bold, Qt::white);
    }
    if (counts_.unrated > 0) {
        x += 6;
        text(QStringLiteral("미분류:"), small, dim);
        x += 1;
        text(QString::number(counts_.unrated), bold, Qt::white);
    }
}
