#include "input/OpenWith.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#ifdef QT_DBUS_LIB
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace OpenWith {

namespace {

QStringList envDirs(const char* name, const QString& fallback) {
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) value = fallback;
    QStringList out;
    for (const QString& d : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) out << QDir::cleanPath(d);
    return out;
}

QString envDir(const char* name, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

QStringList dataDirs() {
    QStringList dirs{envDir("XDG_DATA_HOME", QStringLiteral(".local/share"))};
    dirs << envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    return dirs;
}

QStringList configDirs() {
    QStringList dirs{envDir("XDG_CONFIG_HOME", QStringLiteral(".config"))};
    dirs << envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    return dirs;
}

// The general escapes of desktop-entry string values.
QString unescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default:
            // Other escapes (the Exec quoting's \" \$ \`) are read by splitExec.
            out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

using Group = QHash<QString, QString>;

// Key/value groups of an ini-style file (desktop entries, mimeapps.list).
QHash<QString, Group> readGroups(const QString& path) {
    QHash<QString, Group> groups;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
    if (f.size() > 1024 * 1024) return groups;  // no real entry is that large
    QTextStream in(&f);
    QString current;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || current.isEmpty()) continue;
        Group& g = groups[current];
        const QString key = line.left(eq).trimmed();
        if (!g.contains(key)) g.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString& value) {
    QStringList out;
    for (const QString& v : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!v.trimmed().isEmpty()) out << v.trimmed();
    return out;
}

QString localized(const Group& g, const QString& key) {
    const QString locale = QLocale::system().name();  // ko_KR
    for (const QString& l : {locale, locale.section(QLatin1Char('_'), 0, 0)})
        if (!l.isEmpty())
            if (const auto it = g.constFind(key + QLatin1Char('[') + l + QLatin1Char(']')); it != g.constEnd())
                return unescapeValue(*it);
    return unescapeValue(g.value(key));
}

QString resolveProgram(const QString& program) {
    if (program.isEmpty()) return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// Every installed desktop entry by id; the first folder holding an id wins.
struct Index {
    QString signature;
    QHash<QString, Application> byID;
    QStringList order;  // ids in folder precedence, then file name order
};

QString indexSignature(const QStringList& dirs) {
    QString sig;
    for (const QString& d : dirs) {
        sig += d + QLatin1Char('|');
        QDirIterator it(d, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        sig += QString::number(QFileInfo(d).lastModified().toMSecsSinceEpoch()) + QLatin1Char(';');
        while (it.hasNext()) sig += QString::number(QFileInfo(it.next()).lastModified().toMSecsSinceEpoch()) + QLatin1Char(',');
    }
    return sig;
}

const Index& installedIndex() {
    static Index index;
    const QStringList dirs = applicationDirs();
    const QString sig = indexSignature(dirs);
    if (sig == index.signature && !sig.isEmpty()) return index;
    index = Index{};
    index.signature = sig;
    for (const QString& dir : dirs) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        files.sort();
        for (const QString& file : files) {
            QString id = QDir(dir).relativeFilePath(file);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (index.byID.contains(id) || index.order.contains(id)) continue;
            index.order << id;  // a broken entry still hides the same id further down
            if (auto app = parseDesktopEntry(file, id)) index.byID.insert(id, *app);
        }
    }
    return index;
}

QStringList typesOf(const QString& file) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    QStringList types{type.name()};
    types << type.aliases();
    for (const QString& a : type.allAncestors())
        if (a != QLatin1String("application/octet-stream")) types << a;
    types.removeDuplicates();
    return types;
}

std::optional<QString> startDetached(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!p.startDetached()) return p.errorString();
    return std::nullopt;
}

Launcher& installedLauncher() {
    static Launcher launcher = &startDetached;
    return launcher;
}

} // namespace

QStringList applicationDirs() {
    QStringList out;
    for (const QString& d : dataDirs()) out << d + QStringLiteral("/applications");
    out.removeDuplicates();
    return out;
}

QStringList mimeappsLists() {
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << d.toLower();
    QStringList dirs = configDirs();
    for (const QString& d : dataDirs()) dirs << d + QStringLiteral("/applications");
    QStringList out;
    for (const QString& dir : dirs) {
        for (const QString& desktop : desktops) out << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        out << dir + QStringLiteral("/mimeapps.list");
    }
    out.removeDuplicates();
    out.removeIf([](const QString& f) { return !QFileInfo(f).isFile(); });
    return out;
}


std::optional<Application> parseDesktopEntry(const QString& path, const QString& id) {
    const QHash<QString, Group> groups = readGroups(path);
    const auto it = groups.constFind(QStringLiteral("Desktop Entry"));
    if (it == groups.constEnd()) return std::nullopt;
    const Group& g = *it;
    if (g.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
    if (g.value(QStringLiteral("Hidden")) == QLatin1String("true")) return std::nullopt;
    const QString tryExec = unescapeValue(g.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && resolveProgram(tryExec).isEmpty()) return std::nullopt;
    const auto exec = splitExec(unescapeValue(g.value(QStringLiteral("Exec"))));
    if (!exec || exec->isEmpty()) return std::nullopt;
    Application app;
    app.id = id.isEmpty() ? QFileInfo(path).fileName() : id;
    app.path = QFileInfo(path).absoluteFilePath();
    app.name = localized(g, QStringLiteral("Name"));
    if (app.name.isEmpty()) app.name = QFileInfo(path).completeBaseName();
    app.icon = unescapeValue(g.value(QStringLiteral("Icon")));
    app.exec = *exec;
    app.mimeTypes = listValue(g.value(QStringLiteral("MimeType")));
    app.noDisplay = g.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    return app;
}

QList<Application> applicationsFor(const QString& file) {
    const Index& index = installedIndex();
    const QStringList types = typesOf(file);
    QList<QHash<QString, Group>> lists;
    for (const QString& f : mimeappsLists()) lists << readGroups(f);

    QList<Application> out;
    auto add = [&](const QString& id, bool explicitChoice) {
        const auto app = index.byID.constFind(id);
        if (app == index.byID.constEnd() || out.contains(*app)) return;
        if (app->noDisplay && !explicitChoice) return;
        out << *app;
    };
    // The default: the first installed one named by the most important list.
    for (const QString& type : types) {
        bool found = false;
        for (const auto& groups : lists) {
            for (const QString& id : listValue(groups.value(QStringLiteral("Default Applications")).value(type)))
                if (index.byID.contains(id)) {
                    add(id, true);
                    found = true;
                    break;
                }
            if (found) break;
        }
        if (found) break;
    }
    for (const QString& type : types) {
        QSet<QString> removed;
        for (const auto& groups : lists) {
            for (const QString& id : listValue(groups.value(QStringLiteral("Added Associations")).value(type)))
                if (!removed.contains(id)) add(id, true);
            for (const QString& id : listValue(groups.value(QStringLiteral("Removed Associations")).value(type)))
                removed.insert(id);
        }
        for (const QString& id : index.order) {
            const auto app = index.byID.constFind(id);
            if (app != index.byID.constEnd() && !removed.contains(id) && app->mimeTypes.contains(type)) add(id, false);
        }
    }
    return out;
}

std::optional<Application> defaultApplicationFor(const QString& file) {
    const QList<Application> apps = applicationsFor(file);
    if (apps.isEmpty()) return std::nullopt;
    return apps.first();
}

std::optional<Application> applicationFromPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    if (info.suffix() == QLatin1String("desktop")) return parseDesktopEntry(info.absoluteFilePath());
    if (!info.isExecutable()) return std::nullopt;
    Application app;
    app.path = info.absoluteFilePath();
    app.name = info.fileName();
    app.exec = {app.path};
    return app;
}

std::optional<QStringList> splitExec(const QString& exec) {
    QStringList args;
    QString current;
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                const QChar n = exec.at(i + 1);
                if (n == QLatin1Char('"') || n == QLatin1Char('`') || n == QLatin1Char('$') || n == QLatin1Char('\\')) {
                    current += n;
                    ++i;
                    continue;
                }
            }
            if (c == QLatin1Char('"')) {
                quoted = false;
                continue;
            }
            current += c;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inToken) args << current;
            current.clear();
            inToken = false;
            continue;
        }
        inToken = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
            continue;
        }
        current += c;
    }
    if (quoted) return std::nullopt;
    if (inToken) args << current;
    return args;
}

QList<QStringList> commandsFor(const Application& app, const QStringList& files) {
    if (app.exec.isEmpty() || files.isEmpty()) return {};
    const QString program = resolveProgram(app.exec.first());
    if (program.isEmpty()) return {};

    bool takesMany = false;
    bool takesFile = false;
    for (qsizetype t = 1; t < app.exec.size(); ++t) {
        const QString& token = app.exec.at(t);
        for (qsizetype i = 0; i + 1 < token.size(); ++i) {
            if (token.at(i) != QLatin1Char('%')) continue;
            const QChar code = token.at(i + 1);
            if (code == QLatin1Char('F') || code == QLatin1Char('U')) takesMany = takesFile = true;
            if (code == QLatin1Char('f') || code == QLatin1Char('u')) takesFile = true;
            ++i;
        }
    }

    // One argument vector for `batch` (all files when the entry takes many, else one).
    auto expand = [&](const QStringList& batch) {
        QStringList args;
        for (qsizetype t = 1; t < app.exec.size(); ++t) {
            const QString& token = app.exec.at(t);
            if (token == QLatin1String("%F") || token == QLatin1String("%U")) {
                args << batch;
                continue;
            }
            QString out;
            bool dropped = false;
            for (qsizetype i = 0; i < token.size(); ++i) {
                const QChar c = token.at(i);
                if (c != QLatin1Char('%') || i + 1 >= token.size()) {
                    out += c;
                    continue;
                }
                const QChar code = token.at(++i);
                if (code == QLatin1Char('%'))
                    out += QLatin1Char('%');
                else if (code == QLatin1Char('f') || code == QLatin1Char('u') || code == QLatin1Char('F') ||
                         code == QLatin1Char('U'))
                    out += batch.first();
                else
                    dropped = true;  // %i %c %k and the deprecated codes
            }
            if (dropped && out.isEmpty()) continue;
            args << out;
        }
        if (!takesFile) args << batch.first();
        return args;
    };

    QList<QStringList> commands;
    if (takesMany) {
        commands << (QStringList{program} + expand(files));
    } else {
        for (const QString& f : files) commands << (QStringList{program} + expand({f}));
    }
    return commands;
}

void setLauncherForTesting(Launcher launcher) {
    installedLauncher() = launcher ? std::move(launcher) : Launcher(&startDetached);
}

std::optional<QString> open(const Application& app, const QStringList& files) {
    const QList<QStringList> commands = commandsFor(app, files);
    if (commands.isEmpty())
        return QStringLiteral("프로그램을 찾을 수 없습니다: ") + (app.name.isEmpty() ? app.path : app.name);
    std::optional<QString> firstError;
    for (const QStringList& cmd : commands)
        if (auto error = installedLauncher()(cmd.first(), cmd.mid(1)); error && !firstError) firstError = error;
    return firstError;
}

bool openWithDefault(const QString& file) {
    if (const auto app = defaultApplicationFor(file)) return !open(*app, {file});
    // No registered application: the desktop's own opener, if there is one.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    return !installedLauncher()(opener, {file});
}

void revealInFileManager(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
#ifdef QT_DBUS_LIB
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
            if (w->isError()) openWithDefault(folder);
            w->deleteLater();
        });
        return;
    }
#endif
    openWithDefault(folder);
}

} // namespace OpenWith
