#pragma once

#include "model/PhotoItem.h"
#include "platform/WorkQueue.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QSet>

class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QGraphicsOpacityEffect;

enum class SlideshowTransition { fade, slide, zoom, dissolve };

namespace SlideshowLogic {
// The menu's labels, in menu order: "페이드", "슬라이드", "확대/축소", "디졸브".
QString label(SlideshowTransition t);
QString symbol(SlideshowTransition t);
const QList<SlideshowTransition>& allTransitions();
double seconds(SlideshowTransition t);
// "3 / 120"; "1 / 0" for an empty show.
QString counterText(int currentIndex, int count);
// Width of the progress line.
double progressWidth(double viewWidth, int currentIndex, int count);
// The photos of a list a slideshow plays: no folders, videos or other files.
QList<PhotoItem> playablePhotos(const QList<PhotoItem>& list);
}  // namespace SlideshowLogic

// The visible photos one after another, whole, on black: advances every `interval` seconds and
// loops; four transitions; the controls hide three seconds after the pointer last entered or left
// while the show plays. Each change decodes the photo's whole file; nothing is decoded ahead. A
// photo that cannot be decoded is passed over. Escape does not end the show: its close button does.
class SlideshowView : public QDialog {
    Q_OBJECT
public:
    SlideshowView(const QList<PhotoItem>& photos, double interval, QWidget* parent = nullptr);
    ~SlideshowView() override;

    const QList<PhotoItem>& photos() const { return photos_; }
    int currentIndex() const { return currentIndex_; }
    const QImage& image() const { return image_; }
    bool isPlaying() const { return playing_; }
    void setTransition(SlideshowTransition t);
    QString counterText() const;
    QString nameText() const;
    // The long side of the copy a decoded photo is drawn from: the screen's.
    int drawSize() const;

    void goTo(int index);
    void next() { goTo(currentIndex_ + 1); }
    void previous() { goTo(currentIndex_ - 1); }
    void togglePlay();

signals:
    // A photo was put on screen.
    void imageShown(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPhoto(int index, int direction, bool animated);
    void decode(int index, std::function<void(const QImage&)> done);
    void present(int index, const QImage& image, bool animated);
    void startTimer();
    void startControlsAutoHide();
    void setControlsShown(bool shown, bool animated);
    void refreshControls();
    void layoutControls();

    QList<PhotoItem> photos_;
    double interval_;
    int currentIndex_ = 0;
    bool started_ = false;
    QImage image_;
    QImage previous_;
    bool playing_ = true;
    bool showControls_ = true;
    SlideshowTransition transition_ = SlideshowTransition::fade;
    QSet<QUuid> undecodable_;

    QTimer* timer_ = nullptr;
    QTimer* controlsTimer_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    double progress_ = 1.0;
    QWidget* controls_ = nullptr;
    QGraphicsOpacityEffect* controlsOpacity_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* name_ = nullptr;
    QToolButton* transitionMenu_ = nullptr;
    QToolButton* playButton_ = nullptr;
};
