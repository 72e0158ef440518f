#pragma once

#include <QMainWindow>

// The main window. Holds a placeholder until the application shell is built.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static QString windowTitleText();
};
