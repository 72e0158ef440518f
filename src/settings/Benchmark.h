#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The short machine benchmark of the performance tab: processor (SHA-256 of a 1 MiB buffer, 20
// passes), image work (a smooth down-scale of a 12-megapixel picture, the path that stands in for
// the graphics processor here), installed memory, and disk (10,000,000 bytes written, read back and
// deleted in a fresh file of the cache folder). Each gives a grade text and points; the points add
// up to a score out of 100 that recommends a one-click profile. Runs off the main thread.
namespace Benchmark {

struct Grade {
    QString text;
    double points = 0;
};

Grade cpuGrade(double milliseconds);
// Nothing: the image test could not run.
Grade imageGrade(std::optional<double> milliseconds);
Grade memoryGrade(quint64 physicalMemoryBytes);
Grade diskGrade(double milliseconds);

// Sum truncated toward zero.
int totalScore(double cpu, double image, double memory, double disk);
// "화질 우선" from 75, "균형 (추천)" from 50, else "속도 우선".
QString recommendation(int score);

struct Result {
    Grade cpu, image, memory, disk;
    int memoryGiB = 0;
    int score = 0;
    QString recommended;
    // "16GB (보통)"
    QString memoryLabel() const;
};

// Measured figures.
double measureCpuMs();
std::optional<double> measureImageMs();
// The scratch file is a QTemporaryFile in `folder`; it is gone when this returns.
double measureDiskMs(const QString& folder);

// The whole run (blocking; call off the main thread).
Result run(quint64 physicalMemoryBytes, const QString& scratchFolder);

}  // namespace Benchmark
