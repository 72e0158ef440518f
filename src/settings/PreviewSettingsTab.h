#pragma once

#include "settings/SettingsBinding.h"

// "미리보기": preview resolution, RAW source and colour space, preview cache and prefetch, and the
// display defaults of the main window.
class PreviewSettingsTab : public SettingsTab {
    Q_OBJECT
public:
    explicit PreviewSettingsTab(QWidget* parent = nullptr);
    void resetToDefaults() override;
};
