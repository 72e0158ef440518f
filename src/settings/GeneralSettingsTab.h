#pragma once

#include "settings/SettingsBinding.h"

// "일반": the application's general switches and choices.
class GeneralSettingsTab : public SettingsTab {
    Q_OBJECT
public:
    explicit GeneralSettingsTab(QWidget* parent = nullptr);
    void resetToDefaults() override;
};
