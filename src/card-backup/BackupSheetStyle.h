#pragma once

#include "model/AppTheme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

// The look the two backup sheets share.
namespace BackupSheetStyle {

inline const QString& secondary() {
    static const QString css = QStringLiteral("color: palette(placeholder-text);");
    return css;
}

inline QString colored(const QColor& c) { return QStringLiteral("color: %1;").arg(AppTheme::readable(c).name()); }

// A centred, wrapping line of text.
inline QLabel* text(const QString& s, double size, QFont::Weight weight, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(s, parent);
    l->setFont(AppTheme::systemFont(size, weight));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    return line;
}

// A filled button in `tint` with white text: the sheet's main action.
inline void prominent(QPushButton* button, const QColor& color) {
    const QColor tint = AppTheme::underWhite(color);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 14px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(tint.name(), tint.darker(120).name()));
}

}  // namespace BackupSheetStyle
