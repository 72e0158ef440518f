#pragma once

#include "settings/SettingsBinding.h"

// "일반": the application's general switches and choices, and the Google sign-in's client.
class GeneralSettingsTab : public SettingsTab {
    Q_OBJECT
public:
    explicit GeneralSettingsTab(QWidget* parent = nullptr);
    void resetToDefaults() override;

private:
    // The OAuth client of the Google sign-in: its ID (a setting) and its secret (keychain only).
    QWidget* buildGoogleDriveGroup();
};
