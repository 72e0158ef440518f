// The sidebar's folder listings: one folder of 20,000 entries (2,000 of them subfolders) listed
// and sorted as the tree does it, beside `find -maxdepth 1 -type d | sort -V` on the same folder;
// and a whole-tree refresh with 30 expanded branches.
#include "folder-browser/FolderItem.h"
#include "folder-browser/FolderTree.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

struct Fixture {
    QTemporaryDir root;
    QString big;
    QString home;
    QList<FolderItem> expandedTree;  // the tree as the user left it: 30 branches open

    Fixture() {
        // 2,000 shoot folders with mixed case and numbers, and 18,000 photos beside them.
        big = root.filePath(QStringLiteral("big"));
        QDir().mkpath(big);
        for (int i = 0; i < 2000; ++i)
            QDir().mkdir(big + QStringLiteral("/%1 Shoot %2").arg(i % 3 == 0 ? "wedding" : i % 3 == 1 ? "Portrait" : "event").arg(i));
        for (int i = 0; i < 18000; ++i) touch(big + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));

        // A home whose Documents holds 30 client folders of 40 subfolders each, all 30 open.
        home = root.filePath(QStringLiteral("home"));
        for (const char* d : {"Desktop/inbox", "Downloads", "Pictures"}) QDir().mkpath(home + QLatin1Char('/') + QLatin1String(d));
        for (int c = 0; c < 30; ++c)
            for (int s = 0; s < 40; ++s) QDir().mkpath(home + QStringLiteral("/Documents/Client %1/Session %2").arg(c).arg(s));
        expandedTree = FolderTree::buildRootItems(environment());
        FolderItem* docs = FolderItems::find(expandedTree, home + QStringLiteral("/Documents"));
        docs->isExpanded = true;
        docs->children = FolderItem::loadChildren(docs->url);
        // Desktop, Documents and 28 of its clients: 30 open branches.
        for (qsizetype i = 0; i < 28 && i < docs->children->size(); ++i) {
            FolderItem& client = (*docs->children)[i];
            client.isExpanded = true;
            client.children = FolderItem::loadChildren(client.url);
        }
    }

    FolderTree::RootEnvironment environment() const {
        FolderTree::RootEnvironment env = FolderTree::RootEnvironment::forHome(home, QString());
        env.volumeRoots = [] { return QStringList(); };
        return env;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ListFolder20kEntries(benchmark::State& state) {
    const QString dir = fixture().big;
    qsizetype folders = 0;
    for (auto _ : state) {
        const QList<FolderItem> children = FolderItem::loadChildren(dir);
        folders = children.size();
        benchmark::DoNotOptimize(children);
    }
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_ListFolder20kEntries)->Unit(benchmark::kMillisecond);

// The peer: find lists the directories and sort -V orders them, as two processes.
void BM_Peer_FindSortV(benchmark::State& state) {
    const QString dir = fixture().big;
    qsizetype lines = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess find;
        QProcess sort;
        find.setStandardOutputProcess(&sort);
        find.start(QStringLiteral("find"), {dir, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-maxdepth"),
                                            QStringLiteral("1"), QStringLiteral("-type"), QStringLiteral("d")});
        sort.start(QStringLiteral("sort"), {QStringLiteral("-V")});
        find.waitForFinished(-1);
        sort.waitForFinished(-1);
        lines = sort.readAllStandardOutput().count('\n');
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["folders"] = double(lines);
}
BENCHMARK(BM_Peer_FindSortV)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a refresh does on its worker: the root list, every open branch listed again, merged.
void BM_RefreshWith30ExpandedBranches(benchmark::State& state) {
    const Fixture& f = fixture();
    const FolderTree::RootEnvironment env = f.environment();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<FolderItem> merged = FolderTree::mergePreservingExpansion(FolderTree::buildRootItems(env), f.expandedTree);
        rows = FolderTree::flattenVisibleFolders(merged).size();
        benchmark::DoNotOptimize(merged);
    }
    state.counters["visibleRows"] = double(rows);
}
BENCHMARK(BM_RefreshWith30ExpandedBranches)->Unit(benchmark::kMillisecond);

// What the main thread does with the result: the visible rows the tree view draws.
void BM_VisibleRowsOnTheMainThread(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(FolderTree::visibleRows(f.expandedTree));
}
BENCHMARK(BM_VisibleRowsOnTheMainThread)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    return BenchSupport::runBenchmarks(args);
}
