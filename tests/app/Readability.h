#pragma once

// What a person can read on screen. Each text of a window is measured on a grab of it: the pixels
// of its glyphs against the colour behind them, as the WCAG contrast ratio (relative luminance of
// sRGB). The words of its texts that are written in Latin letters are listed too.
#include "app/ToolbarButtonsView.h"
#include "matching/MatchingLook.h"
#include "model/AppTheme.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace Readability {

// The WCAG contrast ratio, as the theme reckons it.
inline double ratio(QRgb a, QRgb b) { return AppTheme::contrast(QColor(a), QColor(b)); }

// What `top` shows once it has settled (two grabs an event turn apart alike).
inline QImage settledShot(QWidget* top) {
    QImage last;
    QTest::qWaitFor([&] {
        QImage now = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const bool same = !last.isNull() && now == last;
        last = std::move(now);
        return same;
    }, 30000);
    return last;
}

inline QString plain(QString text) {
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&')).trimmed();
}

// One text on screen: where it is drawn (in `widget`'s coordinates) and the colours of anything else
// drawn there that is not text (an icon).
struct Text {
    QWidget* widget = nullptr;
    QString text;
    QRect rect;
    QSet<QRgb> notText;
};

inline QSet<QRgb> iconColors(const QIcon& icon, QSize size) {
    QSet<QRgb> out;
    if (icon.isNull()) return out;
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) out.insert(image.pixel(x, y) | 0xff000000u);
    return out;
}

// The texts `w` draws itself: labels, buttons, group titles, tabs.
inline QList<Text> textsOf(QWidget* w) {
    QList<Text> out;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->pixmap().isNull() || label->text().isEmpty()) return out;
        const QString text = plain(label->text());
        QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (!label->wordWrap() && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text()))
            r = label->style()->itemTextRect(label->fontMetrics(), r, int(label->alignment()), label->isEnabled(), text);
        out.append({w, text, r, {}});
    } else if (auto* card = qobject_cast<GradientCard*>(w)) {
        out.append({w, card->look().title, w->rect(), {}});
    } else if (auto* chip = qobject_cast<ChipButton*>(w)) {
        out.append({w, chip->label(), w->rect(), {}});
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QRect r = w->rect();
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            r.setLeft(w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) + 2);
        out.append({w, plain(button->text()), r, iconColors(button->icon(), button->iconSize())});
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect r = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        out.append({w, plain(group->title()), r, {}});
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i) && tabs->isTabEnabled(i))
                out.append({w, plain(tabs->tabText(i)), tabs->tabRect(i), iconColors(tabs->tabIcon(i), tabs->iconSize())});
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (!combo->isEditable()) out.append({w, combo->currentText(), w->rect(), iconColors(combo->itemIcon(combo->currentIndex()), combo->iconSize())});
    }
    return out;
}

struct Reading {
    QString where;  // class and object name of the widget
    QString text;
    double ratio = 21;
    QRgb color = 0, background = 0;
    QString describe() const {
        return QStringLiteral("%1 \"%2\": %3:1 (%4 on %5)")
            .arg(where, text.left(40))
            .arg(ratio, 0, 'f', 2)
            .arg(QColor(color).name(), QColor(background).name());
    }
};

// Every text shown under `top` (in sight, enabled: a disabled control need not stand out), read
// from `shot` of it: the colour behind is the commonest colour of the text's box, the text's the
// colour of its box (drawn at least twice, icons left out) that stands out most from it.
inline QList<Reading> measure(QWidget* top, const QImage& shot) {
    QList<Reading> out;
    const double k = double(shot.width()) / std::max(1, top->width());
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(top) || !w->isEnabled() || w->visibleRegion().isEmpty() || w->window() != top) continue;
        for (const Text& t : textsOf(w)) {
            // Separators such as "/" and "·" are decoration, not text to read.
            if (!t.text.contains(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]")))) continue;
            QRect r = t.rect.adjusted(-2, -2, 2, 2).intersected(w->visibleRegion().boundingRect());
            r = QRect(w->mapTo(top, r.topLeft()) * k, r.size() * k).intersected(shot.rect());
            if (r.width() < 4 || r.height() < 4) continue;
            QHash<QRgb, int> counts;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
            QRgb background = 0;
            int most = -1;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                if (it.value() > most) most = it.value(), background = it.key();
            // No colour fills the box (a gradient): what lies behind is the commonest shade.
            if (most * 5 < r.width() * r.height()) {
                QHash<QRgb, QList<QRgb>> shades;
                for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                    for (int n = 0; n < it.value(); ++n) shades[it.key() & 0xfff0f0f0u].append(it.key());
                qsizetype largest = 0;
                for (auto it = shades.constBegin(); it != shades.constEnd(); ++it)
                    if (it.value().size() > largest) largest = it.value().size(), background = it.value().at(it.value().size() / 2);
            }
            Reading reading{QString::fromLatin1(w->metaObject()->className()) +
                                (w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName()),
                            t.text, 1.0, background, background};
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (it.value() < 2 || t.notText.contains(it.key())) continue;
                if (const double c = ratio(it.key(), background); c > reading.ratio) reading.ratio = c, reading.color = it.key();
            }
            out.append(reading);
        }
    }
    return out;
}

// The texts under `top`, once settled, that do not reach `minimum`. With KORVANEL_READINGS set,
// every reading is printed (the figures of a run).
inline QStringList unreadable(QWidget* top, double minimum = 4.5) {
    QStringList out;
    const bool print = qEnvironmentVariableIsSet("KORVANEL_READINGS");
    for (const Reading& r : measure(top, settledShot(top))) {
        if (print) qInfo().noquote() << "reading:" << r.describe();
        if (r.ratio < minimum) out << r.describe();
    }
    return out;
}

// Every text under `top` a person reads: the drawn ones, window titles, menu items and tool tips.
inline QStringList wordingOf(QWidget* top) {
    QStringList out{top->windowTitle()};
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(top) && !qobject_cast<QMenu*>(w)) continue;
        for (const Text& t : textsOf(w)) out << t.text;
        out << plain(w->toolTip());
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        for (QAction* a : w->actions())
            if (a->isVisible() && !a->isSeparator()) out << plain(a->text()) << plain(a->toolTip());
    }
    return out;
}

// The words of Latin letters (two or more) in `texts` that `allowed` does not hold, with the text.
// Paths and what the machine reports (`data`) are shown as they are and not counted.
inline QStringList foreignWords(const QStringList& texts, const QSet<QString>& allowed, const QStringList& data = {}) {
    static const QRegularExpression word(QStringLiteral("(?<![A-Za-z])[A-Za-z]{2,}(?![A-Za-z])"));
    QStringList out;
    for (QString text : texts) {
        if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~'))) continue;
        for (const QString& d : data)
            if (!d.isEmpty()) text.remove(d);
        // File names and web addresses are shown as they are.
        static const QRegularExpression named(QStringLiteral("\\S*[A-Za-z0-9_]\\.[A-Za-z]\\S*"));
        text.remove(named);
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString w = it.next().captured();
            if (!allowed.contains(w)) out << w + QStringLiteral(" (in \"") + text.left(60) + QStringLiteral("\")");
        }
    }
    out.removeDuplicates();
    return out;
}

// Korean words parted from their particle by a space ("관리자 에서"), with the text.
inline QStringList strayParticleSpaces(const QStringList& texts) {
    static const QRegularExpression stray(QStringLiteral("[가-힣] (에서|에게|으로|로서|까지|부터|에는|에도)(?=[\\s.,)]|$)"));
    QStringList out;
    for (const QString& text : texts)
        if (stray.match(text).hasMatch()) out << text;
    out.removeDuplicates();
    return out;
}

// The items of `menu` and of its submenus.
inline QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        out << plain(a->text());
        if (a->menu()) out << menuTexts(a->menu());
    }
    return out;
}

}  // namespace Readability
