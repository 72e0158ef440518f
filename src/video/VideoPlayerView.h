#pragma once

#include <QWidget>

class QLabel;
class VideoControlBar;
class VideoPlayerManager;

// The video surface the preview shows for a video: the picture letterboxed on black, the control
// panel along the bottom and a large speed badge while the player runs at other than normal
// speed. It loads its file when shown, pauses when hidden, and a click on the picture plays or
// pauses. Main thread.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    VideoPlayerView(const QString& url, VideoPlayerManager& manager, QWidget* parent = nullptr);

    QString url() const { return url_; }
    // Another file while on screen: loaded at once.
    void setUrl(const QString& url);

    VideoControlBar* controlBar() const { return bar_; }
    // What is said over the picture when the clip cannot be played (hidden otherwise).
    QLabel* failureLabel() const { return failure_; }
    // What the person should know of this clip while it plays (a file cut short), along the top
    // of the picture, clear of the controls; hidden otherwise.
    QLabel* noticeLabel() const { return notice_; }
    VideoPlayerManager& manager() const { return manager_; }

    // The badge's state from the player's rate, the shown speed and the reverse shuttle level.
    struct SpeedBadge {
        bool visible = false;
        bool reverse = false;
        QString text;
    };
    static SpeedBadge speedBadge(double rate, float playbackRate, int reverseLevel);
    SpeedBadge currentSpeedBadge() const;
    // The area the picture is drawn in (letterboxed).
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutChildren();
    void syncFailure();

    QString url_;
    VideoPlayerManager& manager_;
    VideoControlBar* bar_ = nullptr;
    QWidget* badge_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* notice_ = nullptr;
};
