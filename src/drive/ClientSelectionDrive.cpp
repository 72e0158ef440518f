#include "drive/ClientSelectionDrive.h"

#include "drive/GoogleDriveService.h"

void DriveExchangeFileFetcher::checkForKorvanelInDrive(const QString& folderId, const QString& accessToken,
                                                       Completion completion) {
    if (!GoogleDriveService::isValidId(folderId)) {
        completion(std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
        return;
    }
    const QString query = GoogleDriveService::quoted(folderId) +
                          QStringLiteral(" in parents and name contains '.korvanel' and trashed = false");
    GoogleDriveService::searchFiles(
        query, accessToken,
        [accessToken, completion](std::optional<QList<GoogleDriveService::FileEntry>> files, std::optional<DriveError> error) {
            if (!files) {
                completion(std::nullopt, error);
                return;
            }
            if (files->isEmpty()) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            GoogleDriveService::downloadFile(files->first().id, accessToken, maxExchangeFileBytes,
                                             [completion](std::optional<QString> path, std::optional<DriveError> e) {
                                                 completion(path, e);
                                             });
        },
        {}, 1);
}
