#include "folder-browser/FolderTree.h"

#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>


namespace FolderTree {

namespace {

QString clean(const QString& path) { return QDir::cleanPath(path); }

// The value of one XDG_<KEY>_DIR line: "$HOME/..." or an absolute path; empty when unusable.
QString userDirValue(const QString& text, const char* key, const QString& home) {
    const QRegularExpression line(QStringLiteral("^\\s*XDG_%1_DIR\\s*=\\s*\"([^\"]*)\"\\s*$")
                                      .arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) return {};
    QString value = m.captured(1);
    if (value.startsWith(QLatin1String("$HOME"))) value = home + value.mid(5);
    if (!QDir::isAbsolutePath(value)) return {};
    return clean(value);
}

bool isDirectory(const QString& path) { return QFileInfo(path).isDir(); }

FolderItem homeRoot(const QString& path, const char* label) {
    return FolderItem::make(path, QString::fromLatin1(label));
}

// A fresh listing of `item` made from the prefetch where it has one.
QList<FolderItem> listing(const FolderItem& item, const Prefetch& prefetched) {
    const auto it = prefetched.constFind(item.url);
    return it != prefetched.constEnd() ? *it : FolderItem::loadChildren(item.url);
}

void appendRows(const QList<FolderItem>& items, int level, QList<VisibleRow>& out) {
    for (const FolderItem& item : items) {
        out.append({item.url, level});
        if (item.isExpanded && item.children) appendRows(*item.children, level + 1, out);
    }
}

}  // namespace

RootEnvironment RootEnvironment::forHome(const QString& home, const QString& userDirsFile) {
    RootEnvironment env;
    env.home = clean(home);
    QString text;
    QFile file(userDirsFile);
    if (!userDirsFile.isEmpty() && file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(64 * 1024));
    const auto pick = [&](const char* key, const char* label) {
        const QString value = userDirValue(text, key, env.home);
        // A user folder set to the home itself is switched off.
        if (value == env.home) return QString();
        return value.isEmpty() ? env.home + QLatin1Char('/') + QLatin1String(label) : value;
    };
    env.desktop = pick("DESKTOP", "Desktop");
    env.documents = pick("DOCUMENTS", "Documents");
    env.downloads = pick("DOWNLOAD", "Downloads");
    env.pictures = pick("PICTURES", "Pictures");
    return env;
}

namespace {
std::optional<RootEnvironment>& liveOverride() {
    static std::optional<RootEnvironment> env;
    return env;
}
}  // namespace

void RootEnvironment::overrideLiveForTesting(std::optional<RootEnvironment> env) { liveOverride() = std::move(env); }

RootEnvironment RootEnvironment::live() {
    if (liveOverride()) return *liveOverride();
    const QString home = Volumes::homePath();
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = home + QStringLiteral("/.config");
    RootEnvironment env = forHome(home, config + QStringLiteral("/user-dirs.dirs"));
    env.volumeRoots = &Volumes::mountRoots;
    return env;
}

QList<FolderItem> buildRootItems(const RootEnvironment& env) {
    QList<FolderItem> roots;
    if (!env.home.isEmpty() && isDirectory(env.home)) {
        if (!env.desktop.isEmpty() && isDirectory(env.desktop)) {
            FolderItem desktop = homeRoot(env.desktop, "Desktop");
            desktop.children = FolderItem::loadChildren(env.desktop);
            desktop.isExpanded = true;
            roots.append(desktop);
        }
        const std::pair<const QString*, const char*> others[] = {
            {&env.documents, "Documents"}, {&env.downloads, "Downloads"}, {&env.pictures, "Pictures"}};
        for (const auto& [path, label] : others)
            if (!path->isEmpty() && isDirectory(*path)) roots.append(homeRoot(*path, label));
    }
    if (env.volumeRoots)
        for (const QString& volume : env.volumeRoots()) roots.append(FolderItem::make(volume));
    return roots;
}

QList<FolderItem> mergePreservingExpansion(const QList<FolderItem>& newItems, const QList<FolderItem>& oldItems) {
    if (oldItems.isEmpty()) return newItems;
    QHash<QString, const FolderItem*> byPath;
    for (const FolderItem& old : oldItems) byPath.insert(old.url, &old);
    QList<FolderItem> result;
    result.reserve(newItems.size());
    for (const FolderItem& item : newItems) {
        const FolderItem* old = byPath.value(item.url);
        if (!old || !old->isExpanded) {
            result.append(item);
            continue;
        }
        FolderItem merged = item;
        merged.isExpanded = true;
        merged.children = mergePreservingExpansion(FolderItem::loadChildren(item.url), old->children.value_or(QList<FolderItem>{}));
        result.append(merged);
    }
    return result;
}

QStringList ancestorChain(const QString& url, const RootEnvironment& env) {
    const QString desktop = env.desktop.isEmpty() ? env.home + QStringLiteral("/Desktop") : env.desktop;
    QString current = clean(url);
    QStringList chain{current};
    while (current != desktop && current != QLatin1String("/") && current != env.home) {
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty() || parent == QLatin1String(".")) break;
        current = parent;
        chain.prepend(current);
    }
    return chain;
}

Prefetch prefetch(const QStringList& chain) {
    Prefetch listings;
    for (const QString& folder : chain) listings.insert(folder, FolderItem::loadChildren(folder));
    return listings;
}

bool expand(QList<FolderItem>& items, const QString& target, const Prefetch& prefetched, int depth, int maxDepth) {
    if (depth >= maxDepth) return false;
    for (FolderItem& item : items) {
        if (item.url == target) {
            if (item.isExpanded) return true;
            item.isExpanded = true;
            item.children = listing(item, prefetched);
            return true;
        }
        const QString prefix = item.url == QLatin1String("/") ? item.url : item.url + QLatin1Char('/');
        if (!target.startsWith(prefix)) continue;
        if (!item.isExpanded) {
            item.isExpanded = true;
            item.children = listing(item, prefetched);
        }
        if (item.children && expand(*item.children, target, prefetched, depth + 1, maxDepth)) return true;
    }
    return false;
}

QList<VisibleRow> visibleRows(const QList<FolderItem>& items) {
    QList<VisibleRow> rows;
    appendRows(items, 0, rows);
    return rows;
}

QStringList flattenVisibleFolders(const QList<FolderItem>& items) {
    QStringList paths;
    for (const VisibleRow& row : visibleRows(items)) paths.append(row.path);
    return paths;
}

void shiftClick(const QString& url, const QStringList& visible, const std::optional<QString>& openFolder,
                FolderSelection& selection, std::optional<QString>& anchor) {
    const QString from = anchor ? *anchor : openFolder ? *openFolder : url;
    const qsizetype a = visible.indexOf(from);
    const qsizetype b = visible.indexOf(url);
    if (a >= 0 && b >= 0) {
        for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i) selection.insert(visible.at(i));
        return;
    }
    selection.insert(url);
    anchor = url;
}

bool isSystemPath(const QString& path) {
    static const QStringList system = {
        QStringLiteral("/"),    QStringLiteral("/usr"),  QStringLiteral("/proc"), QStringLiteral("/sys"),
        QStringLiteral("/dev"), QStringLiteral("/run"),  QStringLiteral("/boot"), QStringLiteral("/etc"),
        QStringLiteral("/media"), QStringLiteral("/mnt")};
    return system.contains(path);
}

ClickPlan decideClick(const ClickContext& click) {
    ClickPlan plan;
    if (click.shift && !click.systemPath) {
        plan.rangeSelect = true;
        return plan;
    }
    if (click.ctrl && !click.systemPath) {
        if (click.inSelection) {
            plan.removeFromSelection = true;
        } else {
            plan.addToSelection = true;
            plan.setAnchor = true;
        }
        return plan;
    }
    plan.clearSelection = true;
    plan.setAnchor = true;
    plan.expand = click.hasSubfolders && !click.isExpanded;
    plan.open = !click.systemPath;
    return plan;
}

QStringList filterDrop(const QStringList& paths, const QString& destination,
                       const std::function<bool(const QString&)>& isDirectoryFn) {
    const QString dest = clean(destination);
    QStringList files;
    QStringList folders;
    for (const QString& raw : paths) {
        if (raw.isEmpty()) continue;
        const QString path = clean(raw);
        if (path == dest) continue;                                   // onto its own row
        if (dest.startsWith(path == QLatin1String("/") ? path : path + QLatin1Char('/'))) continue;  // into itself
        ((isDirectoryFn ? isDirectoryFn(path) : isDirectory(path)) ? folders : files).append(path);
    }
    return files + folders;
}

bool isSingleComponentName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace FolderTree
