#pragma once

#include "drive/DriveError.h"

#include <QString>

#include <functional>
#include <optional>

// What the main window's import from Drive needs of the client selection: the Drive folder of
// the current or last client session, and the exchange file fetched from a folder.
class ClientSelectionDrive {
public:
    virtual ~ClientSelectionDrive() = default;

    // The current client session's Drive folder, or the last one after restoreLastSession().
    virtual std::optional<QString> driveFolderID() const = 0;
    // True when a last session was recorded and is now current.
    virtual bool restoreLastSession() = 0;
    // The first ".korvanel" file of the folder, downloaded (size-capped) into a fresh private
    // temporary file; its path (the caller removes it), or nothing when the folder has none. The
    // completion runs on the Drive client's thread.
    using Completion = std::function<void(std::optional<QString> path, std::optional<DriveError> error)>;
    virtual void checkForKorvanelInDrive(const QString& folderId, const QString& accessToken, Completion completion) = 0;
};

// The part that exists before the client selection does: no session of its own, the exchange file
// found and fetched through the Drive client.
class DriveExchangeFileFetcher : public ClientSelectionDrive {
public:
    static inline constexpr qint64 maxExchangeFileBytes = 32 << 20;

    std::optional<QString> driveFolderID() const override { return std::nullopt; }
    bool restoreLastSession() override { return false; }
    void checkForKorvanelInDrive(const QString& folderId, const QString& accessToken, Completion completion) override;
};
