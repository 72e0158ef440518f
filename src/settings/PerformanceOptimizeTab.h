#pragma once

#include "settings/Benchmark.h"
#include "settings/SettingsBinding.h"

class PhotoStore;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

// "성능 최적화": the profile picker, what this machine is, the benchmark, the one-click profiles
// and the four settings they change.
class PerformanceOptimizeTab : public SettingsTab {
    Q_OBJECT
public:
    explicit PerformanceOptimizeTab(PhotoStore& store, QWidget* parent = nullptr);
    void resetToDefaults() override;

    void applyProfile(const QString& key);
    void runBenchmark();
    // Shows a result as a finished run does (also used by tests).
    void showBenchmarkResult(const Benchmark::Result& result);

    QString selectedProfile() const { return selected_; }
    bool applied() const { return applied_; }

    // Installed memory the profiles size for; tests replace it.
    std::function<quint64()> physicalMemory;
    // Folder of the disk test's scratch file.
    std::function<QString()> scratchFolder;

signals:
    void benchmarkFinished();

private:
    void refreshState();

    PhotoStore& store_;
    bool benchmarking_ = false;
    bool done_ = false;
    bool applied_ = false;
    QString selected_;
    QLabel* description_ = nullptr;
    QWidget* running_ = nullptr;
    QWidget* results_ = nullptr;
    QLabel* boxes_[4] = {};
    QLabel* score_ = nullptr;
    QLabel* recommended_ = nullptr;
    QPushButton* benchButton_ = nullptr;
    QGroupBox* oneClick_ = nullptr;
    QToolButton* cards_[3] = {};
    QLabel* appliedLine_ = nullptr;
};
