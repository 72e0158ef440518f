#pragma once

#include "settings/SettingsBinding.h"

class QLabel;

// "내보내기": the defaults the export sheet starts from.
class ExportSettingsTab : public SettingsTab {
    Q_OBJECT
public:
    explicit ExportSettingsTab(QWidget* parent = nullptr);
    void resetToDefaults() override;
    void selectExportFolder();
    // "선택 안 됨", "~/…" inside the home folder, else the path unchanged.
    static QString displayPath(const QString& stored, const QString& home);

private:
    QLabel* path_ = nullptr;
};
