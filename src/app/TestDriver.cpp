#include "app/TestDriver.h"

#include "store/PhotoStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

namespace {

QByteArray marksOf(const PhotoItem& p) {
    return QFileInfo(p.jpgURL).fileName().toUtf8() + ' ' + QByteArray::number(p.rating) + ' ' +
           (p.colorLabel == ColorLabel::none ? QByteArray("-") : rawValue(p.colorLabel).toUtf8()) + ' ' +
           (p.isSpacePicked ? "1" : "0");
}

} // namespace

TestDriver::TestDriver(PhotoStore& store, QWidget& window, std::function<bool()> settled, QObject* parent)
    : QObject(parent), store_(store), window_(window), settled_(std::move(settled)) {
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TestDriver::readInput);
}

void TestDriver::readInput() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        notifier_->setEnabled(false);  // the test closed its end
        return;
    }
    buffer_.append(chunk, n);
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        const QByteArray line = buffer_.left(end).trimmed();
        buffer_.remove(0, end + 1);
        const QByteArray answer = "@@ " + handle(line) + '\n';
        if (::write(STDOUT_FILENO, answer.constData(), size_t(answer.size())) < 0) return;
    }
}

QByteArray TestDriver::handle(const QByteArray& line) {
    if (line.startsWith("key ")) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromUtf8(line.mid(4)));
        if (sequence.isEmpty()) return "error key";
        const QKeyCombination combination = sequence[0];
        // With no window active (a box just closed, and no window manager to hand the activation
        // back) the person would click into the main window first.
        if (!QApplication::activeWindow()) {
            window_.activateWindow();
            QApplication::processEvents();
        }
        // The focused widget; in a window that is not active (no window manager) the widget
        // that has the window's focus, which is where the key would go once it is.
        QWidget* target = QApplication::focusWidget();
        if (!target) target = window_.focusWidget() ? window_.focusWidget() : &window_;
        const Qt::Key key = combination.key();
        const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && combination.keyboardModifiers() == Qt::NoModifier
                                 ? QString(QChar(key == Qt::Key_Space ? ' ' : key))
                                 : QString();
        QKeyEvent press(QEvent::KeyPress, key, combination.keyboardModifiers(), text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, combination.keyboardModifiers(), text);
        QApplication::sendEvent(target, &release);
        const auto focus = store_.selectedPhotoID.get();
        const auto at = focus ? store_.idx(*focus) : std::nullopt;
        return at ? "ok " + marksOf(store_.photos->at(*at)) : QByteArray("ok -");
    }
    if (line == "state") {
        QJsonArray photos;
        for (const PhotoItem& p : store_.photos.get()) {
            if (p.isFolder || p.isParentFolder) continue;
            photos.append(QJsonObject{{QStringLiteral("name"), QFileInfo(p.jpgURL).fileName()},
                                      {QStringLiteral("rating"), p.rating},
                                      {QStringLiteral("label"), p.colorLabel == ColorLabel::none ? QString() : rawValue(p.colorLabel)},
                                      {QStringLiteral("pick"), p.isSpacePicked}});
        }
        QJsonArray messages;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) messages.append(box->text());
        const QJsonObject state{{QStringLiteral("folder"), store_.folderURL.get().value_or(QString())},
                                {QStringLiteral("loading"), bool(store_.isLoading)},
                                {QStringLiteral("settled"), settled_ ? settled_() : true},
                                {QStringLiteral("photos"), photos},
                                {QStringLiteral("messages"), messages},
                                {QStringLiteral("toast"), store_.showToast ? store_.toastMessage.get() : QString()}};
        return QJsonDocument(state).toJson(QJsonDocument::Compact);
    }
    return "error unknown";
}
