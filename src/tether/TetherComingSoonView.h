#pragma once

#include <QWidget>

class PhotoStore;

// The tethering area's screen: tethered shooting announced as a coming feature, what it will
// offer, and the way back to the start screen.
class TetherComingSoonView : public QWidget {
    Q_OBJECT
public:
    explicit TetherComingSoonView(PhotoStore& store, QWidget* parent = nullptr);

    static constexpr int cardMaxWidth = 480;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* featureRow(const QString& icon, const QString& title, const QString& subtitle);

    PhotoStore& store_;
};
