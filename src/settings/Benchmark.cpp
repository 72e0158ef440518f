#include "settings/Benchmark.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryFile>

#include <cmath>

#include <unistd.h>

namespace Benchmark {

Grade cpuGrade(double ms) {
    if (ms < 20) return {QStringLiteral("최고"), 25};
    if (ms < 40) return {QStringLiteral("빠름"), 20};
    if (ms < 80) return {QStringLiteral("보통"), 15};
    if (ms < 160) return {QStringLiteral("느림"), 7.5};
    return {QStringLiteral("매우 느림"), 2.5};
}

// Same texts and points as the graphics grades the score bands were made for, graded by the time
// of the image work instead of by a device name.
Grade imageGrade(std::optional<double> ms) {
    if (!ms) return {QStringLiteral("보통"), 6};
    if (*ms < 40) return {QStringLiteral("최고"), 15};
    if (*ms < 80) return {QStringLiteral("우수"), 12.75};
    if (*ms < 160) return {QStringLiteral("양호"), 10.5};
    if (*ms < 320) return {QStringLiteral("보통"), 8.25};
    return {QStringLiteral("낮음"), 3};
}

Grade memoryGrade(quint64 bytes) {
    constexpr quint64 GiB = 1ull << 30;
    if (bytes >= 24 * GiB) return {QStringLiteral("최고"), 40};
    if (bytes >= 16 * GiB) return {QStringLiteral("보통"), 26};
    if (bytes >= 8 * GiB) return {QStringLiteral("낮음"), 12};
    return {QStringLiteral("매우 낮음"), 4};
}

Grade diskGrade(double ms) {
    if (ms < 30) return {QStringLiteral("고속 SSD"), 20};
    if (ms < 80) return {QStringLiteral("SSD"), 15};
    if (ms < 200) return {QStringLiteral("HDD"), 8};
    return {QStringLiteral("느림"), 3};
}

int totalScore(double cpu, double image, double memory, double disk) {
    return int(std::trunc(cpu + image + memory + disk));
}

QString recommendation(int score) {
    if (score >= 75) return QStringLiteral("화질 우선");
    if (score >= 50) return QStringLiteral("균형 (추천)");
    return QStringLiteral("속도 우선");
}

QString Result::memoryLabel() const {
    return QString::number(memoryGiB) + QStringLiteral("GB (") + memory.text + QLatin1Char(')');
}

double measureCpuMs() {
    QElapsedTimer t;
    t.start();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < buffer.size(); ++i) buffer[i] = char(i % 256);
    for (int pass = 0; pass < 20; ++pass) {
        const QByteArray digest = QCryptographicHash::hash(buffer, QCryptographicHash::Sha256);
        for (int i = 0; i < 32; ++i) buffer[i] = char((uchar(buffer[i]) + uchar(digest[i])) % 256);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

std::optional<double> measureImageMs() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    QElapsedTimer t;
    t.start();
    const QImage scaled = image.scaled(1000, 750, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    return double(t.nsecsElapsed()) / 1e6;
}

double measureDiskMs(const QString& folder) {
    const QByteArray data(10'000'000, char(0xAA));
    QElapsedTimer t;
    t.start();
    {
        QTemporaryFile file(folder + QStringLiteral("/korvanel_bench_XXXXXX.tmp"));
        if (file.open()) {
            file.write(data);
            file.flush();
            ::fsync(file.handle());
            file.seek(0);
            (void)file.readAll();
        }
        // The file is removed when it goes out of scope.
    }
    return double(t.nsecsElapsed()) / 1e6;
}

Result run(quint64 mem, const QString& scratchFolder) {
    Result r;
    r.cpu = cpuGrade(measureCpuMs());
    r.image = imageGrade(measureImageMs());
    r.memory = memoryGrade(mem);
    r.memoryGiB = int(mem >> 30);
    r.disk = diskGrade(measureDiskMs(scratchFolder));
    r.score = totalScore(r.cpu.points, r.image.points, r.memory.points, r.disk.points);
    r.recommended = recommendation(r.score);
    return r;
}

}  // namespace Benchmark
