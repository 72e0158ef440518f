#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the settings tabs reach in other areas; the application fills it, tests replace parts.
struct SettingsHooks {
    static SettingsHooks& shared();

    // Memory-card watching follows "autoBackupEnabled" at once.
    std::function<void()> startMemoryCardMonitoring;
    std::function<void()> stopMemoryCardMonitoring;
    // A folder picker (nothing when cancelled); empty: the standard dialog.
    std::function<std::optional<QString>(QWidget* parent, const QString& message)> chooseFolder;
    // A file-save picker; empty: the standard dialog.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& proposedName)> chooseSaveFile;
    // Opens a folder in the file manager.
    std::function<void(const QString& folder)> openFolder;
    // The Google sign-in's client secret, kept in the system keychain only: stored (an empty
    // text removes it; false when the keychain refused, with its reason in `why`), and whether one
    // is stored.
    std::function<bool(const QString& secret, QString* why)> saveGoogleClientSecret;
    std::function<bool()> hasGoogleClientSecret;
    // Shows a message to the user (warning box by default).
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showMessage;

    std::optional<QString> pickFolder(QWidget* parent, const QString& message) const;
    std::optional<QString> pickSaveFile(QWidget* parent, const QString& title, const QString& proposedName) const;
    void message(QWidget* parent, const QString& title, const QString& text) const;
};
