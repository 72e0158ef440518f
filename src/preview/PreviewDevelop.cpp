#include "preview/PreviewDevelop.h"

#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"

#include <QPointer>

PreviewDevelopHooks& PreviewDevelopHooks::shared() {
    static PreviewDevelopHooks hooks;
    return hooks;
}

PreviewDevelopLayer::PreviewDevelopLayer(QObject* parent) : QObject(parent) {
    observer_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(PreviewNotifications::developChanged), Delivery::MainThread,
        [this](const Notification&) { refresh(); }, this);
}

PreviewDevelopLayer::~PreviewDevelopLayer() { NotificationCenter::defaultCenter().removeObserver(observer_); }

void PreviewDevelopLayer::setBase(const QString& file, const QImage& base) {
    if (file != file_) {
        rendered_ = QImage();
        renderedBaseSize_ = QSize();
    }
    file_ = file;
    base_ = base;
    refresh();
}

QSizeF PreviewDevelopLayer::scaleToBase() const {
    if (!adjusted_ || rendered_.isNull() || renderedBaseSize_.isEmpty()) return {1, 1};
    return {double(rendered_.width()) / renderedBaseSize_.width(), double(rendered_.height()) / renderedBaseSize_.height()};
}

void PreviewDevelopLayer::refresh() {
    const PreviewDevelopHooks& hooks = PreviewDevelopHooks::shared();
    const bool adjusted = !file_.isEmpty() && hooks.isAdjusted && hooks.render && hooks.isAdjusted(file_);
    if (!adjusted) {
        const bool was = adjusted_;
        adjusted_ = false;
        rendered_ = QImage();
        renderedBaseSize_ = QSize();
        if (was) emit renderedChanged();
        return;
    }
    if (!adjusted_) {
        adjusted_ = true;
        emit renderedChanged();
    }
    if (base_.isNull()) return;
    ++generation_;
    if (running_) {
        pending_ = true;
        return;
    }
    start();
}

void PreviewDevelopLayer::start() {
    running_ = true;
    pending_ = false;
    const QString file = file_;
    const QImage base = base_;
    const quint64 generation = generation_;
    const auto render = PreviewDevelopHooks::shared().render;
    QPointer<PreviewDevelopLayer> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, file, base, generation, render] {
        QImage out = render(file, base);
        MainQueue::async([self, out = std::move(out), generation, base] {
            if (!self) return;
            self->running_ = false;
            // Only the newest request's picture is shown; a stale one starts the newest.
            if (generation == self->generation_ && self->adjusted_) {
                // A render that fails shows the picture as decoded rather than nothing.
                self->rendered_ = out.isNull() ? base : out;
                self->renderedBaseSize_ = base.size();
                emit self->renderedChanged();
            }
            if (self->pending_ || generation != self->generation_) {
                if (self->adjusted_ && !self->base_.isNull()) self->start();
            }
        });
    });
}
