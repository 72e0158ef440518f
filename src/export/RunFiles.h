#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>

// The hidden files a run makes beside its outputs, and the folders it writes into, held open from
// its start: what a run that did not go through leaves is removed through them even when their
// path no longer leads there (a card pulled while its file system lives on, a folder renamed), and
// what cannot go (a disk turned read-only or gone) is told with its size. Any thread.
class RunFiles {
public:
    // `isOurs`: whether a hidden file name in a held folder is one this run may have left.
    explicit RunFiles(std::function<bool(const QString& name)> isOurs);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    void holdFolder(const QString& folder);
    // A temporary file made (with what it holds so far), and one that took its name or went.
    void made(const QString& temp, qint64 bytes = 0);
    void gone(const QString& temp);

    struct Left {
        QStringList files;  // by path, as the folders were reached at the start
        qint64 bytes = 0;   // as far as known
        bool unreachable = false;  // a folder's path no longer leads to the folder the run wrote into
    };
    // Removes this user's regular files of the held folders that `isOurs` names or that were made
    // and not gone; returns those that stay.
    Left removeLeftovers();

private:
    std::function<bool(const QString&)> isOurs_;
    std::mutex lock_;
    QHash<QString, qint64> temps_;
    QList<std::pair<QString, int>> folders_;  // folder path, descriptor
};
