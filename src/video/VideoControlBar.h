#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class VideoPlayerManager;

// The control panel along the bottom of the video player: the marker line (while a marker is
// set), the scrubber and the transport row with the LUT, speed and volume controls and the level
// meter. It reads the model on every change and calls its operations. Main thread.
class VideoControlBar : public QWidget {
    Q_OBJECT
public:
    explicit VideoControlBar(VideoPlayerManager& manager, QWidget* parent = nullptr);

    // Seconds as "m:ss.hh" (hundredths truncated; minutes not folded into hours).
    static QString format(double seconds);
    // The speed menu's label for a rate: "1x" at exactly 1 and when stopped (0: play resumes at
    // normal speed), else "%.1gx".
    static QString speedLabel(float rate);
    // The speed menu's entry titles, in order, and their rates.
    static const QList<float>& rates();
    static QString rateTitle(float rate);
    // The speaker symbol for a volume and the mute switch.
    static QString speakerSymbol(float volume, bool muted);

    // ---- what is shown (tests) ----
    QWidget* markerLine() const { return markerLine_; }
    QAbstractButton* inChip() const { return inChip_; }
    QAbstractButton* outChip() const { return outChip_; }
    QLabel* spanLabel() const { return span_; }
    QWidget* arrow() const { return arrow_; }
    QToolButton* clearButton() const { return clear_; }
    QWidget* scrubber() const { return scrubber_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* previousFrameButton() const { return previous_; }
    QToolButton* nextFrameButton() const { return next_; }
    QLabel* timeLabel() const { return time_; }
    QToolButton* lutButton() const { return lutToggle_; }
    QToolButton* lutMenuButton() const { return lutMenuButton_; }
    QMenu* lutMenu() const { return lutMenu_; }
    QToolButton* speedButton() const { return speed_; }
    QMenu* speedMenu() const { return speedMenu_; }
    QToolButton* muteButton() const { return mute_; }
    QSlider* volumeSlider() const { return volume_; }
    QWidget* audioMeter() const { return meter_; }
    // The symbol shown by the play and mute buttons and the LUT title's look ("LUT", "LOG").
    QString playSymbol() const { return playSymbol_; }
    QString speakerSymbolShown() const { return speakerSymbol_; }

    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLutMenu();
    void buildSpeedMenu();
    void chooseLutFile();

    VideoPlayerManager& manager_;
    QWidget* markerLine_ = nullptr;
    QAbstractButton* inChip_ = nullptr;
    QAbstractButton* outChip_ = nullptr;
    QWidget* arrow_ = nullptr;
    QLabel* span_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* scrubber_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* time_ = nullptr;
    QWidget* lutControl_ = nullptr;
    QToolButton* lutToggle_ = nullptr;
    QToolButton* lutMenuButton_ = nullptr;
    QMenu* lutMenu_ = nullptr;
    QToolButton* speed_ = nullptr;
    QMenu* speedMenu_ = nullptr;
    QToolButton* mute_ = nullptr;
    QSlider* volume_ = nullptr;
    QWidget* meter_ = nullptr;
    QString playSymbol_;
    QString speakerSymbol_;
    QString lutLook_;
};
