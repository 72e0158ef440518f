// Client-list matching and the picture hash of the matching window:
//   - 2,000 pasted names against a 10,000-photo list, a quarter of them typed wrong so that only
//     the edit-distance phase finds them; beside it the same list matched with a full
//     edit-distance table per key (no band, no length cut), as a naive matcher would;
//   - the hash of 1,000 camera-like 24 MP JPEGs (the "noexif" set: a DCT-scaled decode each; the
//     "exif" set: the embedded thumbnail), through AISimilarityService::fingerprints on all cores,
//     against `djpeg -scale 1/8` on the same files in as many parallel processes as there are cores.
//
//   - a client list of 1,000,000 names (15 MB) as the matching window takes it: read and checked,
//     its document built and parsed off the main thread, and what is left on it (the hand-over
//     of the document); a later edit's parse reads the text once on it. And the refusal of one
//     8 MB line.
//
//   bench_matching [--fixtures DIR] [benchmark flags]
#include "matching/AISimilarityService.h"
#include "matching/FilenameMatchingService.h"
#include "matching/ListFileReader.h"
#include "matching/MatchText.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

QString g_fixtures;  // <fixtures>/thumbnails

QList<PhotoItem> bigList() {
    QList<PhotoItem> list;
    for (int i = 0; i < 10000; ++i) list.append(PhotoItem{.jpgURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))});
    return list;
}

QStringList pastedNames() {
    QStringList names;
    for (int i = 0; i < 2000; ++i) {
        QString n = QStringLiteral("img_%1").arg(i * 5, 5, 10, QLatin1Char('0'));
        if (i % 4 == 0) n[6] = QLatin1Char('l');  // one digit mistyped: only the edit distance finds it
        names.append(n + QStringLiteral(".jpg"));
    }
    return names;
}

void BM_ListMatch(benchmark::State& state) {
    const QList<PhotoItem> photos = bigList();
    const QStringList names = FilenameMatchingService::parseFilenames(pastedNames().join(QLatin1Char('\n')));
    int matched = 0;
    for (auto _ : state) matched = int(FilenameMatchingService::match(names, photos, 3).matched.size());
    state.counters["matched"] = matched;
}

// The same phases with a full table per key for the names no earlier phase found.
void BM_ListMatchFullTables(benchmark::State& state) {
    const QList<PhotoItem> photos = bigList();
    const QStringList names = FilenameMatchingService::parseFilenames(pastedNames().join(QLatin1Char('\n')));
    QStringList keys;
    for (const PhotoItem& p : photos) keys.append(MatchText::fileKey(p.jpgURL));
    for (auto _ : state) {
        int found = 0;
        for (const QString& n : names) {
            const QString k = MatchText::foldKey(n);
            if (keys.contains(k)) {
                ++found;
                continue;
            }
            int best = 4;
            for (const QString& key : keys) best = std::min(best, StringDistance::levenshteinForTesting(k, key));
            found += best <= 3;
        }
        benchmark::DoNotOptimize(found);
    }
}

// A client list file: 1,000,000 names (15 MB), or one 8 MB line.
QString listFile(bool oneLine) {
    const QString path = QDir::temp().filePath(oneLine ? "korvanel-bench-one-line.txt" : "korvanel-bench-list.txt");
    if (QFileInfo(path).size() > 0) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    if (oneLine) {
        f.write(QByteArray(8 << 20, 'a'));
    } else {
        QByteArray chunk;
        for (int i = 0; i < 1000000; ++i) {
            chunk += QStringLiteral("IMG_%1.JPG\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1();
            if (chunk.size() > (1 << 20)) f.write(std::exchange(chunk, {}));
        }
        f.write(chunk);
    }
    return path;
}

// Off the main thread: reading and checking the file, building the editor's document, parsing.
void BM_ListLoad(benchmark::State& state, bool oneLine) {
    const QString path = listFile(oneLine);
    bool refused = false;
    for (auto _ : state) refused = !ListFileReader::load(path).text.has_value();
    state.counters["refused"] = refused;
}

void BM_ListDocument(benchmark::State& state) {
    const QString text = *ListFileReader::load(listFile(false)).text;
    for (auto _ : state) {
        QTextDocument document;
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setPlainText(text);
        benchmark::DoNotOptimize(document.blockCount());
    }
}

void BM_ListParse(benchmark::State& state) {
    const QString text = *ListFileReader::load(listFile(false)).text;
    qsizetype names = 0;
    for (auto _ : state) names = FilenameMatchingService::parseFilenames(text).size();
    state.counters["names"] = double(names);
}

// What is left on the main thread: handing the built (and parsed) document to the editor.
void BM_ListHandOver(benchmark::State& state) {
    const QString text = *ListFileReader::load(listFile(false)).text;
    QPlainTextEdit editor;
    editor.resize(476, 150);
    editor.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto* document = new QTextDocument(&editor);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setPlainText(text);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        editor.setDocument(document);
        QCoreApplication::processEvents();
    }
}

QStringList thousand(const char* set) {
    QStringList files;
    for (const QFileInfo& fi : QDir(g_fixtures + "/" + set).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name))
        files << fi.absoluteFilePath();
    QStringList out;
    for (int i = 0; i < 1000 && !files.isEmpty(); ++i) out << files[i % files.size()];
    return out;
}

void BM_Hash(benchmark::State& state, const char* set) {
    const QStringList files = thousand(set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    int hashed = 0;
    for (auto _ : state) {
        const auto prints = AISimilarityService::fingerprints(files);
        hashed = 0;
        for (const auto& f : prints) hashed += f.hash.has_value();
    }
    state.counters["hashed"] = hashed;
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Djpeg(benchmark::State& state, const char* set) {
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    const QStringList files = thousand(set);
    if (djpeg.isEmpty() || files.isEmpty()) {
        state.SkipWithError("djpeg or fixtures missing");
        return;
    }
    const int workers = QThread::idealThreadCount();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < workers; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < files.size(); i = next++) {
                    QProcess p;
                    p.setStandardOutputFile(QProcess::nullDevice());
                    p.start(djpeg, {"-scale", "1/8", "-grayscale", files[i]});
                    p.waitForFinished(-1);
                }
            });
        for (auto& t : pool) t.join();
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    // --make-fixtures and --count are taken and ignored: the files come from bench_thumbnails.
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/thumbnails";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Every run reads the files from the page cache, the first one too.
    for (const char* set : {"exif", "noexif"})
        for (const QString& path : thousand(set).mid(0, 200)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                while (!f.read(1 << 20).isEmpty()) {
                }
        }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("clientlist/load-15MB", [](benchmark::State& s) { BM_ListLoad(s, false); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    RegisterBenchmark("clientlist/refuse-8MB-line", [](benchmark::State& s) { BM_ListLoad(s, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    RegisterBenchmark("clientlist/document-15MB", BM_ListDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("clientlist/parse-15MB", BM_ListParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    RegisterBenchmark("clientlist/main-thread-handover-15MB", BM_ListHandOver)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("listmatch/2000x10000", BM_ListMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("listmatch/2000x10000-full-tables", BM_ListMatchFullTables)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    RegisterBenchmark("hash/1000-noexif", [](benchmark::State& s) { BM_Hash(s, "noexif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("djpeg-1/8/1000-noexif", [](benchmark::State& s) { BM_Djpeg(s, "noexif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("hash/1000-exif", [](benchmark::State& s) { BM_Hash(s, "exif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("djpeg-1/8/1000-exif", [](benchmark::State& s) { BM_Djpeg(s, "exif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
