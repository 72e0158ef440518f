#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPalette;
class QSlider;
class QVBoxLayout;
class UserDefaults;

// Controls bound straight to one user default: a change is stored at once, and a write from
// anywhere else (another tab, a reset, a profile) shows at once. While the key is missing the
// control shows its fallback and writes nothing.
namespace SettingsBinding {

QCheckBox* checkBox(const QString& label, const QString& key, bool fallback, QWidget* parent);
// A stored value that matches no choice shows no choice and stays stored as it is.
QComboBox* choice(const QString& key, const QVariant& fallback, const QList<QPair<QString, QVariant>>& choices,
                  QWidget* parent);
// A Double key over [min, max] in steps of `step`.
QSlider* slider(const QString& key, double fallback, double min, double max, double step, QWidget* parent);

// A text field that keeps Return for itself: it ends the editing instead of pressing one of the
// window's buttons.
QLineEdit* textField(QWidget* parent);
// A String key in a textField, stored trimmed when the editing ends (Return or leaving the field).
QLineEdit* lineEdit(const QString& key, const QString& placeholder, QWidget* parent);

// Runs `fn` now and whenever one of `keys` changes, while `context` lives.
void watch(QObject* context, const QStringList& keys, std::function<void()> fn);

// Layout pieces shared by the tabs.
QLabel* title(const QString& text, QWidget* parent);
QLabel* caption(const QString& text, QWidget* parent);
// `color`: a style sheet colour, `secondary` for secondary text, or empty for the text colour.
QLabel* note(const QString& text, int pointSize, const QString& color, QWidget* parent);

// Secondary text: greyer than the text but readable, at least 4.5:1 against the window in light
// and dark appearance.
inline const QString secondary = QStringLiteral("secondary");
QColor secondaryTextColor(const QPalette& palette);
// Shows `widget`'s text in the secondary colour, following the appearance as it changes (a style
// sheet colour set on it later wins until it is cleared).
void makeSecondary(QWidget* widget);
// Contrast ratio of two opaque colours (1 to 21), as the accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b);
QWidget* divider(QWidget* parent);
// A titled (or untitled) group whose column the caller fills.
QGroupBox* group(const QString& title, QVBoxLayout** column, QWidget* parent, int spacing = 12);
// A row: label, stretch, control.
QWidget* labeledRow(const QString& label, QWidget* control, QWidget* parent);
// A scrolling page with the usual margins; returns its column.
QVBoxLayout* scrollPage(QWidget* tab, int spacing = 20);

}  // namespace SettingsBinding

// A settings tab that answers "SettingsResetTab" while it is the one on screen.
class SettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTab(bool resets, QWidget* parent = nullptr);
    ~SettingsTab() override;
    virtual void resetToDefaults() {}

private:
    quint64 resetToken_ = 0;
};
