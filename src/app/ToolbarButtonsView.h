#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>



// One painted toolbar control: an optional symbol, an optional text, a rounded background.
// Every toolbar button and chip of the main window is one of these, configured by the helpers below.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& color, int size);
    QString symbol() const { return symbol_; }
    void setLabel(const QString& text, const QColor& color, const QFont& font);
    QString label() const { return text_; }
    void setBackground(const QColor& fill, const QColor& stroke = Qt::transparent, double strokeWidth = 0);
    void setRadius(double radius) { radius_ = radius; update(); } // negative: capsule
    void setPadding(int horizontal, int vertical);
    void setSpacing(int spacing) { spacing_ = spacing; updateGeometry(); }
    void setFixedSide(int height, bool square);
    void setContentOpacity(double opacity) { opacity_ = opacity; update(); }
    double contentOpacity() const { return opacity_; }
    void setActive(bool active) { active_ = active; }
    bool isActive() const { return active_; }
    // A menu that opens under the control on press.
    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    QColor symbolColor_;
    int symbolSize_ = 14;
    QString text_;
    QColor textColor_;
    QFont font_;
    QColor fill_ = Qt::transparent;
    QColor stroke_ = Qt::transparent;
    double strokeWidth_ = 0;
    double radius_ = 6;
    int padH_ = 0;
    int padV_ = 0;
    int spacing_ = 4;
    int fixedHeight_ = 0;
    bool square_ = false;
    double opacity_ = 1.0;
    bool active_ = false;
    QPointer<QMenu> menu_;
};

// The shared toolbar looks.
namespace ToolbarButtons {

// Square symbol button: accent on a tinted accent background while active.
ChipButton* iconButton(const QString& symbol, bool active, std::function<void()> action, QWidget* parent = nullptr);
void restyleIconButton(ChipButton* button, const QString& symbol, bool active);

// Symbol-and-text pill used as a menu label.
ChipButton* toolbarButton(const QString& symbol, const QString& text, const QColor& color, bool active,
                          QWidget* parent = nullptr);

// Tinted symbol-and-text chip for menus and buttons.
ChipButton* actionLabel(const QString& symbol, const QString& text, const QColor& color, QWidget* parent = nullptr);

} // namespace ToolbarButtons

// Inline progress: 80-point bar, "done/total", the remaining time, and an optional stop button.
class CompactProgressView : public QWidget {
    Q_OBJECT
public:
    CompactProgressView(const QColor& color, QWidget* parent = nullptr);
    void setProgress(int done, int total, const QString& eta);
    void setStopAction(std::function<void()> onStop);
    double fillWidth() const;
    QString countText() const;
    QString etaText() const { return eta_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    int done_ = 0;
    int total_ = 0;
    QString eta_;
    class QLabel* count_ = nullptr;
    class QLabel* etaLabel_ = nullptr;
    ChipButton* stop_ = nullptr;
    std::function<void()> onStop_;
};
