#pragma once

#include "model/AppLogger.h"

// The log's way to Drive: the keychain store and the Drive client.
class DriveLogUploader final : public LogUploader {
public:
    std::optional<QString> readKeychain(const QString& key) override;
    void migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey) override;
    void listFiles(const QString& query, const QString& fields, const QString& accessToken,
                   std::function<void(std::optional<QByteArray> body)> completion) override;
    void createFolder(const QString& name, const QString& accessToken,
                      std::function<void(std::optional<QString> folderId)> completion) override;
    void uploadFile(const QString& filePath, const QString& folderId, const QString& accessToken,
                    std::function<void(std::optional<UploadResult> result, std::optional<QString> errorDescription)>
                        completion) override;
};
