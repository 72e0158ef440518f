#include "app/MainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(windowTitleText());
    setMinimumSize(1024, 700);
    QSize size(1368, 855);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        if (avail.isValid())
            size = QSize(int(avail.width() * 0.95), int(avail.height() * 0.95)).expandedTo(minimumSize());
    }
    resize(size);
    auto* label = new QLabel(QStringLiteral("폴더를 열어 사진을 불러오세요"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

QString MainWindow::windowTitleText() {
    return QStringLiteral("Korvanel v") + QStringLiteral(KORVANEL_VERSION);
}
