#pragma once

#include "settings/SettingsBinding.h"

class QLabel;
class QProgressBar;
class QPushButton;

// "캐시": sizes of the thumbnail, preview and log folders, the thumbnail cache cap, the folder the
// disk caches live in, and emptying them.
class CacheSettingsTab : public SettingsTab {
    Q_OBJECT
public:
    enum class ClearType { thumb, preview, all };

    explicit CacheSettingsTab(QWidget* parent = nullptr);
    void resetToDefaults() override;

    void refreshCacheSizes();
    void clearCache(ClearType type);
    void chooseLocation();
    void openLocation();
    bool isClearing() const { return clearing_; }
    static QString defaultCachePath();
    static QString effectiveCachePath();

signals:
    void sizesRefreshed();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* thumb_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* log_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* clearButtons_[3] = {};
    QWidget* clearingRow_ = nullptr;
    bool clearing_ = false;
    int measuring_ = 0;
};
