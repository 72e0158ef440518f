#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class PhotoStore;
class QHBoxLayout;

// The open folder's path in the toolbar: "~" and the folders below it (or the folders from the
// top of the disk), each a button that opens that folder; a menu copies the path or shows the
// folder in the file manager. Follows the store's open folder.
class BreadcrumbPathView : public QWidget {
    Q_OBJECT
public:
    BreadcrumbPathView(PhotoStore& store, std::function<void(const QString&)> revealInFileManager,
                       QWidget* parent = nullptr);

    QString url() const { return url_; }
    QStringList names() const { return names_; }
    // Opens the folder the name at `index` stands for, unless it is a system or mount folder or gone.
    void openComponent(int index);
    void copyPath();
    void revealFolder();

    // The home folder and login name the bar works from (tests choose them).
    QString home;
    QString userName;

protected:
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void rebuild();

    PhotoStore& store_;
    std::function<void(const QString&)> reveal_;
    QHBoxLayout* row_ = nullptr;
    QString url_;
    QStringList names_;
};
