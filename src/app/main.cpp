#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));
    MainWindow window;
    window.show();
    return app.exec();
}
