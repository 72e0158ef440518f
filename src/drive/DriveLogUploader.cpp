#include "drive/DriveLogUploader.h"

#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"

std::optional<QString> DriveLogUploader::readKeychain(const QString& key) { return KeychainService::read(key); }

void DriveLogUploader::migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey) {
    KeychainService::migrateFromUserDefaults(userDefaultsKey, keychainKey);
}

void DriveLogUploader::listFiles(const QString& query, const QString& fields, const QString& accessToken,
                                 std::function<void(std::optional<QByteArray>)> completion) {
    GoogleDriveService::listFilesRaw(query, fields, accessToken,
                                     [completion](std::optional<QByteArray> body, std::optional<DriveError>) { completion(body); });
}

void DriveLogUploader::createFolder(const QString& name, const QString& accessToken,
                                    std::function<void(std::optional<QString>)> completion) {
    GoogleDriveService::createFolder(name, accessToken,
                                     [completion](std::optional<QString> id, std::optional<DriveError>) { completion(id); });
}

void DriveLogUploader::uploadFile(const QString& filePath, const QString& folderId, const QString& accessToken,
                                  std::function<void(std::optional<UploadResult>, std::optional<QString>)> completion) {
    GoogleDriveService::uploadFile(filePath, folderId, accessToken,
                                   [completion](std::optional<GoogleDriveService::UploadResult> result,
                                                std::optional<DriveError> error) {
                                       if (result)
                                           completion(UploadResult{result->fileId, result->fileName}, std::nullopt);
                                       else
                                           completion(std::nullopt, error ? std::optional(error->description()) : std::nullopt);
                                   });
}
