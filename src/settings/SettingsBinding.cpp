#include "settings/SettingsBinding.h"

#include "model/AppTheme.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace SettingsBinding {

namespace {
UserDefaults& defaults() { return UserDefaults::standard(); }

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) return a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool) return a.toBool() == b.toBool();
    return std::fabs(a.toDouble() - b.toDouble()) < 1e-9;
}
}  // namespace

void watch(QObject* context, const QStringList& keys, std::function<void()> fn) {
    fn();
    QObject::connect(&defaults(), &UserDefaults::changed, context, [keys, fn](const QString& key) {
        if (keys.contains(key)) fn();
    });
}

QCheckBox* checkBox(const QString& label, const QString& key, bool fallback, QWidget* parent) {
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(key);
    watch(box, {key}, [box, key, fallback] {
        const QSignalBlocker block(box);
        box->setChecked(SettingsKeys::boolValue(defaults(), key, fallback));
    });
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { defaults().setBool(key, on); });
    return box;
}

namespace {
class ReturnKeepingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        QLineEdit::keyPressEvent(e);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->accept();
    }
};
}  // namespace

QLineEdit* textField(QWidget* parent) { return new ReturnKeepingLineEdit(parent); }

QLineEdit* lineEdit(const QString& key, const QString& placeholder, QWidget* parent) {
    QLineEdit* edit = textField(parent);
    edit->setObjectName(key);
    edit->setPlaceholderText(placeholder);
    watch(edit, {key}, [edit, key] {
        const QString stored = defaults().string(key).value_or(QString());
        if (edit->text().trimmed() == stored) return;
        const QSignalBlocker block(edit);
        edit->setText(stored);
    });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, key] {
        const QString text = edit->text().trimmed();
        if (text != defaults().string(key).value_or(QString())) defaults().setString(key, text);
    });
    return edit;
}

QComboBox* choice(const QString& key, const QVariant& fallback, const QList<QPair<QString, QVariant>>& choices,
                  QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(key);
    for (const auto& c : choices) combo->addItem(c.first, c.second);
    watch(combo, {key}, [combo, key, fallback] {
        const QVariant stored = defaults().contains(key) ? defaults().object(key) : fallback;
        int index = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (sameValue(combo->itemData(i), stored)) index = i;
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    });
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key](int i) {
        const QVariant v = combo->itemData(i);
        if (v.typeId() == QMetaType::QString) defaults().setString(key, v.toString());
        else if (v.typeId() == QMetaType::Bool) defaults().setBool(key, v.toBool());
        else defaults().setDouble(key, v.toDouble());
    });
    return combo;
}

QSlider* slider(const QString& key, double fallback, double min, double max, double step, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(key);
    s->setRange(0, int(std::lround((max - min) / step)));
    s->setSingleStep(1);
    s->setPageStep(1);
    watch(s, {key}, [s, key, fallback, min, max, step] {
        const double v = std::clamp(SettingsKeys::doubleValue(defaults(), key, fallback), min, max);
        const QSignalBlocker block(s);
        s->setValue(int(std::lround((std::isfinite(v) ? v - min : 0) / step)));
    });
    QObject::connect(s, &QSlider::valueChanged, s, [key, min, step](int v) { defaults().setDouble(key, min + v * step); });
    return s;
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel* caption(const QString& text, QWidget* parent) { return note(text, 12, secondary, parent); }

QLabel* note(const QString& text, int pointSize, const QString& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSize(pointSize);
    l->setFont(f);
    if (color == secondary)
        makeSecondary(l);
    else if (!color.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    return l;
}

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor secondaryTextColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // As grey as it can be while the ratio stays above 4.5:1 with a margin for the lighter panels
    // (group boxes, fields) the notes sit on.
    for (double t = 0.45; t > 0; t -= 0.05) {
        const QColor c = mix(text, window, t);
        if (contrastRatio(c, window) >= 5.5) return c;
    }
    return text;
}

void makeSecondary(QWidget* widget) {
    AppTheme::followAppearance(widget, [widget] {
        const QColor c = secondaryTextColor(QApplication::palette());
        QPalette pal = widget->palette();
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::ButtonText, c);
        widget->setPalette(pal);
    });
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QGroupBox* group(const QString& titleText, QVBoxLayout** column, QWidget* parent, int spacing) {
    auto* box = new QGroupBox(titleText, parent);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(spacing);
    col->setContentsMargins(8, 8, 8, 8);
    *column = col;
    return box;
}

QWidget* labeledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(label, row));
    h->addStretch(1);
    control->setParent(row);
    h->addWidget(control);
    return row;
}

QVBoxLayout* scrollPage(QWidget* tab, int spacing) {
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(spacing);
    // Groups keep their full height; the page scrolls instead of squeezing them.
    col->setSizeConstraint(QLayout::SetMinimumSize);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    return col;
}

}  // namespace SettingsBinding

SettingsTab::SettingsTab(bool resets, QWidget* parent) : QWidget(parent) {
    if (!resets) return;
    resetToken_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SettingsKeys::settingsResetTab), Delivery::MainThread,
        [this](const Notification&) {
            // Only the tab on screen resets.
            if (isVisible()) resetToDefaults();
        },
        this);
}

SettingsTab::~SettingsTab() {
    if (resetToken_) NotificationCenter::defaultCenter().removeObserver(resetToken_);
}
