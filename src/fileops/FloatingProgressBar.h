#pragma once

#include <QPointer>
#include <initializer_list>
#include <QWidget>

class PhotoStore;
class BackupSessionProgress;
class ClientUploadProgress;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The shared look of the floating progress bars: content padded 12, a fixed width, a
// translucent card with 10-point rounded corners and a soft shadow. A draggable bar follows a
// drag of at least 10 points; its offset (dragOffset) adds up over drags, is not clamped and is
// not kept once the bar goes. The window's overlay places it and reads the offset.
class FloatingProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPoint dragOffset READ dragOffset NOTIFY offsetChanged)
public:
    FloatingProgressBar(int width, bool draggable, QWidget* parent = nullptr);
    QPoint dragOffset() const { return offset_; }

signals:
    void offsetChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Rounded-card parameters for subclasses that draw differently.
    int cornerRadius_ = 10;

    // Helpers for the subclasses' rows.
    static QLabel* label(const QString& text, int size, int weight, bool monospaced, QWidget* parent);
    static QProgressBar* bar(const QColor& tint, QWidget* parent);
    static void setFraction(QProgressBar* bar, double fraction);
    static QToolButton* symbolButton(const QString& symbol, int size, const QString& tip, QWidget* parent);
    QColor secondary() const;
    // The rows every bar shares: the area's symbol at the left, a column for the text lines and
    // the bar in the middle (returned), buttons appended to `row` after it.
    QVBoxLayout* symbolAndColumn(const QString& symbol, const QColor& tint, QHBoxLayout*& row);
    // "title … counter": the left labels, a stretch, the counter on the right.
    static QHBoxLayout* headerLine(std::initializer_list<QWidget*> left, QWidget* counter);
    void dimLabels(std::initializer_list<QLabel*> labels) const;

private:
    bool draggable_;
    QPoint offset_;
    QPoint savedOffset_;
    QPoint pressGlobal_;
    bool pressed_ = false;
    bool dragging_ = false;
};

// A background export: its name, "done/total", the bar and a cancel button.
class ExportProgressBar : public FloatingProgressBar {
    Q_OBJECT
public:
    explicit ExportProgressBar(PhotoStore& store, QWidget* parent = nullptr);
    QToolButton* cancelButton() const { return cancel_; }
public slots:
    void refresh();

private:
    PhotoStore& store_;
    QLabel* title_;
    QLabel* counter_;
    QProgressBar* bar_;
    QToolButton* cancel_;
};

// A move or copy of photo files (or a drop import): "파일 이동 중...", "done/total", the bar.
class FileMoveProgressBar : public FloatingProgressBar {
    Q_OBJECT
public:
    explicit FileMoveProgressBar(PhotoStore& store, QWidget* parent = nullptr);
public slots:
    void refresh();

private:
    PhotoStore& store_;
    QLabel* title_;
    QLabel* counter_;
    QProgressBar* bar_;
};

// One memory-card backup: card name, total size, counter, bar, speed, remaining time, cancel.
class BackupProgressBar : public FloatingProgressBar {
    Q_OBJECT
public:
    explicit BackupProgressBar(BackupSessionProgress* session, QWidget* parent = nullptr);
    QToolButton* cancelButton() const { return cancel_; }
public slots:
    void refresh();

private:
    QPointer<BackupSessionProgress> session_;
    QLabel* title_;
    QLabel* size_;
    QLabel* counter_;
    QProgressBar* bar_;
    QLabel* speed_;
    QLabel* eta_;
    QToolButton* cancel_;
};

// The client-selection upload: counter, bar, the service's speed line, cancel and details.
class ClientUploadProgressBar : public FloatingProgressBar {
    Q_OBJECT
public:
    explicit ClientUploadProgressBar(ClientUploadProgress* service, QWidget* parent = nullptr);
    QToolButton* cancelButton() const { return cancel_; }
    QToolButton* detailsButton() const { return details_; }
public slots:
    void refresh();

private:
    QPointer<ClientUploadProgress> service_;
    QLabel* counter_;
    QProgressBar* bar_;
    QLabel* speed_;
    QToolButton* cancel_;
    QToolButton* details_;
};
