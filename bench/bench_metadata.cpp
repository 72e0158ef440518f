// Descriptive metadata saves: the metadata editor's batch save of the nine IPTC fields into
// camera-like 24-megapixel JPEGs (embedded IPTC/EXIF edited in place plus the XMP sidecar), beside
// exiftool writing the same nine fields into the same files in one run.
//
//   bench_metadata --make-fixtures DIR [--count N]   copies N of the thumbnail bench's 24 MP JPEGs
//   bench_metadata [--fixtures DIR] [benchmark flags]
//
// The fixture folder defaults to $KORVANEL_BENCH_FIXTURES, else <build>/bench-fixtures; the
// JPEGs come from its thumbnails/exif set (scripts/make-bench-fixtures writes that first).
#include "selection/XMPService.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <map>

namespace {

QString g_dir;
std::map<std::string, double> g_rates;

QStringList fixtureFiles() {
    QStringList out;
    for (const QString& name : QDir(g_dir).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name))
        out << g_dir + QLatin1Char('/') + name;
    return out;
}

XMPService::IPTCMetadata record(int round) {
    XMPService::IPTCMetadata m;
    const QString r = QString::number(round);
    m.title = QStringLiteral("결혼식 본식 ") + r;
    m.description = QStringLiteral("신랑 신부 입장, 야외 정원 ") + r;
    m.creator = QStringLiteral("김사진");
    m.copyright = QStringLiteral("© 2026 김사진 ") + r;
    m.keywords = {QStringLiteral("결혼식"), QStringLiteral("야외"), QStringLiteral("인물"), r};
    m.usageTerms = QStringLiteral("All Rights Reserved ") + r;
    m.instructions = QStringLiteral("보정 후 납품 ") + r;
    m.city = QStringLiteral("서울");
    m.country = QStringLiteral("대한민국 ") + r;
    return m;
}

// The editor's save path: every photo read, the nine fields replaced, written back (each round
// writes other values, so every file really changes).
void BM_EditorBatchSave(benchmark::State& state) {
    const QStringList files = fixtureFiles();
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    QList<PhotoItem> photos;
    for (const QString& f : files) photos << PhotoItem{.jpgURL = f};
    QSet<QString> fields;
    for (const char* k : {"title", "description", "creator", "copyright", "keywords", "usageTerms", "instructions",
                          "city", "country"})
        fields.insert(QLatin1String(k));
    static int round = 0;
    for (auto _ : state) {
        const auto result = XMPService::batchWriteIPTCDetailed(photos, record(++round), fields);
        if (result.count() != photos.size()) state.SkipWithError("some files were not written");
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// exiftool over the same files, one process for all of them, replacing each file as it goes.
void BM_ExifTool(benchmark::State& state) {
    const QStringList files = fixtureFiles();
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty() || files.isEmpty()) {
        state.SkipWithError("exiftool or fixtures missing");
        return;
    }
    static int round = 1000;
    for (auto _ : state) {
        const XMPService::IPTCMetadata m = record(++round);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-charset"),
                         QStringLiteral("iptc=UTF8"), QStringLiteral("-IPTC:CodedCharacterSet=UTF8"),
                         QStringLiteral("-IPTC:ObjectName=") + m.title, QStringLiteral("-IPTC:Caption-Abstract=") + m.description,
                         QStringLiteral("-EXIF:ImageDescription=") + m.description, QStringLiteral("-IPTC:By-line=") + m.creator,
                         QStringLiteral("-IPTC:CopyrightNotice=") + m.copyright, QStringLiteral("-EXIF:Copyright=") + m.copyright,
                         QStringLiteral("-IPTC:SpecialInstructions=") + m.instructions, QStringLiteral("-IPTC:City=") + m.city,
                         QStringLiteral("-IPTC:Country-PrimaryLocationName=") + m.country,
                         QStringLiteral("-XMP-xmpRights:UsageTerms=") + m.usageTerms, QStringLiteral("-IPTC:Keywords=")};
        for (const QString& k : m.keywords) args << QStringLiteral("-IPTC:Keywords+=") + k;
        args << files;
        QProcess p;
        p.start(QStringLiteral("exiftool"), args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) state.SkipWithError("exiftool failed");
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("files/s");
            if (it != r.counters.end() && !r.error_occurred) g_rates[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int makeFixtures(const QString& root, int count) {
    const QString source = root + QStringLiteral("/thumbnails/exif");
    const QStringList jpegs = QDir(source).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    if (jpegs.isEmpty()) {
        std::fprintf(stderr, "bench_metadata: no JPEGs in %s (bench_thumbnails writes them first)\n", qPrintable(source));
        return 1;
    }
    const QString dir = root + QStringLiteral("/metadata");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString to = dir + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!QFile::copy(source + QLatin1Char('/') + jpegs[i % jpegs.size()], to)) return 1;
    }
    std::printf("wrote %d JPEGs into %s\n", count, qPrintable(dir));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    QCoreApplication app(argc, argv);
    if (!args.makeFixtures.isEmpty()) return makeFixtures(args.makeFixtures, std::max(1, args.count.value_or(500)));
    g_dir = args.fixtures + "/metadata";

    benchmark::RegisterBenchmark("metadata/editorBatchSave", BM_EditorBatchSave)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("metadata/exiftool", BM_ExifTool)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_rates.count("metadata/editorBatchSave") && g_rates.count("metadata/exiftool"))
        std::printf("\nnine-field batch save of %d files: Korvanel %.1f files/s, exiftool %.1f files/s (%.2fx)\n",
                    int(fixtureFiles().size()), g_rates["metadata/editorBatchSave"], g_rates["metadata/exiftool"],
                    g_rates["metadata/editorBatchSave"] / g_rates["metadata/exiftool"]);
    benchmark::Shutdown();
    return 0;
}
