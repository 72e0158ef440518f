#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// What the preview asks of the develop adjustments, filled once by the application. Unset: photos
// show as decoded and crop mode only draws guides.
struct PreviewDevelopHooks {
    // True when the file has adjustments; answered from memory (asked on the main thread).
    std::function<bool(const QString& file)> isAdjusted;
    // The adjusted picture of `base` for `file`; called on a worker thread. Null: nothing to show.
    std::function<QImage(const QString& file, const QImage& base)> render;
    // The crop overlay over the preview area for `file`, drawing the unadjusted `base`; it calls
    // `dismiss` when it is done (the preview then leaves crop mode and deletes it).
    std::function<QWidget*(const QString& file, const QImage& base, std::function<void()> dismiss, QWidget* parent)>
        cropOverlay;

    static PreviewDevelopHooks& shared();
};

namespace PreviewNotifications {
// Posted (main thread, no object) when develop records changed; previews render again.
inline constexpr const char* developChanged = "korvanelDevelopChanged";
}  // namespace PreviewNotifications

// The shown photo's adjusted picture: rendered off the main thread from the base the preview
// draws, again on every change notice. At most one render runs per preview; requests that come
// meanwhile collapse into one more render of the newest base. Main thread.
class PreviewDevelopLayer : public QObject {
    Q_OBJECT
public:
    explicit PreviewDevelopLayer(QObject* parent = nullptr);
    ~PreviewDevelopLayer() override;

    // The photo's file and the base image drawn now (null: nothing shown).
    void setBase(const QString& file, const QImage& base);
    // True when the shown photo has adjustments: draw rendered() instead of the base.
    bool isAdjusted() const { return adjusted_; }
    // The latest render of this photo; null while the first one is on its way.
    const QImage& rendered() const { return rendered_; }
    // Size of the rendered picture relative to its base (crop), 1 x 1 when not adjusted.
    QSizeF scaleToBase() const;

signals:
    void renderedChanged();

private:
    void refresh();
    void start();

    QString file_;
    QImage base_;
    QImage rendered_;
    QSize renderedBaseSize_;
    bool adjusted_ = false;
    bool running_ = false;
    bool pending_ = false;
    quint64 generation_ = 0;
    quint64 observer_ = 0;
};
