#include "learning/LearningSheetWidgets.h"

#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace LearningSheet {

QLabel* text(const QString& s, double size, QColor color, QFont::Weight weight) {
    auto* l = new QLabel(s);
    l->setFont(AppTheme::systemFont(size, weight));
    // A coloured text stands out from the window of the appearance it is made in.
    if (color.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readable(color).name(QColor::HexArgb)));
    return l;
}

QLabel* mono(const QString& s, double size, QColor color, QFont::Weight weight) {
    QLabel* l = text(s, size, color, weight);
    QFont f = l->font();
    f.setFamily(QStringLiteral("monospace"));
    l->setFont(f);
    return l;
}

QFrame* divider(QFrame::Shadow shadow) {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    if (shadow != QFrame::Sunken) f->setFrameShadow(shadow);
    f->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    return f;
}

QHBoxLayout* header(QDialog* dialog, const QString& symbol, int symbolSize, QLabel* title) {
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    Icons::setPixmap(icon, symbol, Icons::themed(AppTheme::accent()), symbolSize);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(AppTheme::textSecondary()), 18));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    return row;
}

}  // namespace LearningSheet

SheetProgressRow::SheetProgressRow(QLabel* count, QWidget* parent) : QWidget(parent), count_(count) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar;
    bar_->setFixedWidth(200);
    bar_->setTextVisible(false);
    row->addWidget(bar_);
    count_->setObjectName(QStringLiteral("progressText"));
    row->addWidget(count_);
    row->addStretch(1);
}

void SheetProgressRow::setProgress(int done, int total) {
    bar_->setMaximum(std::max(total, 1));
    bar_->setValue(std::min(done, std::max(total, 1)));
    count_->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}
