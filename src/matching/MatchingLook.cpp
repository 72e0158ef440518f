#include "matching/MatchingLook.h"

#include "model/AppTheme.h"
#include "model/CardShadowEffect.h"
#include "model/Icons.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace MatchingLook {

QColor color(const char* name) {
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("cyan")) return QColor(100, 210, 255);
    if (n == QLatin1String("blue")) return QColor(10, 132, 255);
    if (n == QLatin1String("indigo")) return QColor(94, 92, 230);
    if (n == QLatin1String("orange")) return QColor(255, 159, 10);
    if (n == QLatin1String("red")) return QColor(255, 69, 58);
    if (n == QLatin1String("purple")) return QColor(191, 90, 242);
    if (n == QLatin1String("green")) return QColor(48, 209, 88);
    if (n == QLatin1String("teal")) return QColor(64, 200, 224);
    if (n == QLatin1String("yellow")) return QColor(255, 214, 10);
    if (n == QLatin1String("mint")) return QColor(99, 230, 226);
    return QColor(142, 142, 147);
}

QColor secondaryText() {
    return AppTheme::textSecondary();
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QLabel* label(const QString& text, double size, QWidget* parent, QFont::Weight weight, const QColor& color,
              bool monospace) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = AppTheme::systemFont(size, weight);
    if (monospace) {
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    }
    l->setFont(f);
    if (color == secondaryText()) {
        // The secondary grey is a role of the palette: read when painted, so it follows a switch
        // of the appearance.
        l->setForegroundRole(QPalette::PlaceholderText);
    } else if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, AppTheme::readable(color));
        l->setPalette(pal);
    }
    return l;
}

QWidget* infoBox(const QList<QPair<QColor, QString>>& rows, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("infoBox"));
    box->setStyleSheet(QStringLiteral("#infoBox { background: rgba(142,142,147,26); border-radius: 6px; }"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(4);
    for (const auto& [c, text] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* dot = new QLabel(box);
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(c.name()));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        row->addWidget(label(text, 11, box));
        row->addStretch(1);
        col->addLayout(row);
    }
    return box;
}

void askForPath(QWidget* parent, const QString& objectName, PanelKind kind, const QString& title,
                const QString& message, const QString& nameFilter,
                std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLabelText(QFileDialog::LookIn, message);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    if (kind == PanelKind::folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!nameFilter.isEmpty()) dialog->setNameFilter(nameFilter);
    }
    dialog->setToolTip(message);
    auto done = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, done](const QString& path) {
        if (*done) return;
        *done = true;
        chosen(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [chosen, done] {
        if (*done) return;
        *done = true;
        chosen(std::nullopt);
    });
    dialog->open();
}

}  // namespace MatchingLook

GradientCard::GradientCard(Look look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look)) {
    setFixedSize(look_.size);
    setCursor(Qt::PointingHandCursor);
    setText(look_.title);
    setAccessibleName(QString(look_.title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (look_.shadow.isValid()) {
        auto* shadow = new CardShadowEffect(this);
        shadow->setCornerRadius(look_.radius);
        shadow->setColor(look_.shadow);
        shadow->setBlurRadius(look_.radius);
        shadow->setOffset(0, look_.vertical ? 0 : 4);
        setGraphicsEffect(shadow);
    }
}

void GradientCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient g(r.topLeft(), look_.diagonal ? r.bottomRight() : r.topRight());
    // Deep enough under the white texts, in either appearance.
    QColor a = AppTheme::underWhite(look_.from), b = AppTheme::underWhite(look_.to);
    if (isDown()) {
        a = a.darker(115);
        b = b.darker(115);
    }
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    QPainterPath path;
    path.addRoundedRect(r, look_.radius, look_.radius);
    p.fillPath(path, g);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
        p.drawPath(path);
    }

    const QColor white(Qt::white);
    const QFont titleFont = AppTheme::systemFont(look_.titleSize, look_.vertical ? QFont::DemiBold : QFont::Bold);
    const QFont subFont = AppTheme::systemFont(look_.subtitleSize);
    const QFontMetrics tm(titleFont), sm(subFont);
    const int sym = int(look_.symbolSize);
    const QPixmap icon = Icons::pixmap(look_.symbol, white, sym, devicePixelRatioF());
    if (look_.vertical) {
        const QStringList titleLines = look_.title.split(QLatin1Char('\n'));
        const QStringList subLines = look_.subtitle.split(QLatin1Char('\n'));
        const int h = sym + look_.spacing + int(titleLines.size()) * tm.height() + look_.spacing +
                      int(subLines.size()) * sm.height();
        int y = int((r.height() - h) / 2);
        p.drawPixmap(int((r.width() - sym) / 2), y, icon);
        y += sym + look_.spacing;
        p.setPen(white);
        p.setFont(titleFont);
        for (const QString& line : titleLines) {
            p.drawText(QRect(0, y, width(), tm.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += tm.height();
        }
        y += look_.spacing;
        p.setFont(subFont);
        for (const QString& line : subLines) {
            p.drawText(QRect(0, y, width(), sm.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += sm.height();
        }
        return;
    }
    const int textWidth = std::max(tm.horizontalAdvance(look_.title), sm.horizontalAdvance(look_.subtitle));
    const int total = sym + look_.spacing + textWidth;
    int x = std::max(8, int((r.width() - total) / 2));
    p.drawPixmap(x, int((r.height() - sym) / 2), icon);
    x += sym + look_.spacing;
    const int textHeight = tm.height() + 2 + sm.height();
    int y = int((r.height() - textHeight) / 2);
    p.setPen(white);
    p.setFont(titleFont);
    p.drawText(QRect(x, y, width() - x, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, look_.title);
    y += tm.height() + 2;
    p.setFont(subFont);
    p.drawText(QRect(x, y, width() - x, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, look_.subtitle);
}
