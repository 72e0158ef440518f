#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QWidget;

// Colours, text helpers, cards and panels shared by the start screen, the file-sync popup and
// the matching window.
namespace MatchingLook {

QColor color(const char* name);  // "cyan", "blue", "indigo", "orange", "red", "purple", "green",
                                 // "teal", "yellow", "mint", "gray"
QColor secondaryText();
QColor withAlpha(QColor c, double alpha);

// A plain-text label (file names are never read as markup).
QLabel* label(const QString& text, double size, QWidget* parent, QFont::Weight weight = QFont::Normal,
              const QColor& color = {}, bool monospace = false);
// Rows of a coloured dot and a line of text, on a light grey box.
QWidget* infoBox(const QList<QPair<QColor, QString>>& rows, QWidget* parent);

// A folder or file chooser opened window-modally; `chosen` runs with the path, or nothing when it
// was cancelled. The panel carries `objectName`, so it can be found while it is open.
enum class PanelKind { folder, file };
void askForPath(QWidget* parent, const QString& objectName, PanelKind kind, const QString& title,
                const QString& message, const QString& nameFilter,
                std::function<void(std::optional<QString>)> chosen);

}  // namespace MatchingLook

// A card: a symbol beside (or above) a title and a subtitle, white on a two-colour gradient.
class GradientCard : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QString symbol;
        QString title;
        QString subtitle;
        QColor from, to;
        QSize size;
        int radius = 12;
        double symbolSize = 20, titleSize = 14, subtitleSize = 10;
        int spacing = 10;
        bool vertical = false;       // symbol above the centred texts
        bool diagonal = true;        // gradient top-leading to bottom-trailing, else leading to trailing
        QColor shadow;
    };
    GradientCard(Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override { return look_.size; }
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};
