#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Opening files with other desktop applications, read from the freedesktop desktop entries
// (applications folders of XDG_DATA_HOME and XDG_DATA_DIRS, their MimeType= lines and the
// mimeapps.list files). Programs are started with argument vectors, never through a shell.
// Main thread.
namespace OpenWith {

struct Application {
    QString id;            // desktop-file id ("org.example.Viewer.desktop"); empty for a bare program
    QString path;          // the .desktop file, or the program itself
    QString name;          // shown name
    QString icon;          // Icon= value (theme name or path)
    QStringList exec;      // Exec= split into arguments, field codes still in place
    QStringList mimeTypes;
    bool noDisplay = false;  // NoDisplay=true: opens files but is not offered in lists

    bool operator==(const Application& o) const { return id == o.id && path == o.path; }
};

// Folders searched for desktop entries, most important first.
QStringList applicationDirs();
// mimeapps.list files, most important first.
QStringList mimeappsLists();

// A desktop entry that can start a program; nullopt for hidden, non-application or broken entries.
std::optional<Application> parseDesktopEntry(const QString& path, const QString& id = {});

// Applications registered for the file's type, the default one first.
QList<Application> applicationsFor(const QString& file);
std::optional<Application> defaultApplicationFor(const QString& file);

// A chosen .desktop file or executable program.
std::optional<Application> applicationFromPath(const QString& path);

// The Exec value split the way desktop entries quote arguments; nullopt when quoting is broken.
std::optional<QStringList> splitExec(const QString& exec);
// Argument vectors that open `files`: %f %u run once per file, %F %U take them all, other field
// codes are dropped, and a command without a file code gets the file appended. The program is
// resolved to an absolute path; empty when it cannot be found.
QList<QStringList> commandsFor(const Application& app, const QStringList& files);

// Starts one program detached; returns an error text on failure. Tests replace it; an empty
// launcher puts the real one back.
using Launcher = std::function<std::optional<QString>(const QString& program, const QStringList& args)>;
void setLauncherForTesting(Launcher launcher);

// Opens `files` with `app`; nullopt on success, else why it failed.
std::optional<QString> open(const Application& app, const QStringList& files);
// The type's default application; without one the desktop's opener (xdg-open). False when
// nothing could be started.
bool openWithDefault(const QString& file);
// Shows the file selected in the file manager (FileManager1 over D-Bus when built with it),
// else opens its folder.
void revealInFileManager(const QString& file);

} // namespace OpenWith
