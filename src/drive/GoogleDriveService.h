#pragma once

#include "drive/DriveError.h"
#include "drive/DriveTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The Google Drive client: browser sign-in with PKCE through a loopback listener, tokens in the
// keychain (KeychainService), and the Drive v3 REST calls the application needs.
//
// Threads. Every operation may be called from any thread and returns at once. Completions run
// exactly once: errors found before anything is sent run on the caller's thread; network replies
// on the client's own network thread; the browser sign-in on the main thread. Callers move to the
// main thread themselves before touching widgets or the store.
//
// Requests. Every call carries "Authorization: Bearer <token>" with the token passed in. Lost
// connections, 5xx, 429 and 403 rate-limit replies are tried again with exponential backoff and
// jitter (Retry-After honoured, 5 tries in all); a 401 refreshes the token once (the stored
// refresh token) and repeats once; other 4xx end in an `api` error carrying the status. Every call
// returns a DriveTask; cancel() completes the call once with "취소됨".
//
// Addresses. Endpoints come from settings (defaults: Google's); an endpoint that is not https is
// refused unless it is on the loopback interface. Drive ids must match [A-Za-z0-9_-]+.
//
//   GoogleDriveService::createFolder("Shoot", token, [](std::optional<QString> id, std::optional<DriveError> e) {
//       MainQueue::async([=] { ... });
//   });
class GoogleDriveService {
public:
    GoogleDriveService() = delete;

    template <class T>
    using Completion = std::function<void(std::optional<T> value, std::optional<DriveError> error)>;

    struct UploadResult {
        QString fileId;
        QString fileName;  // as Drive reports it, else the local file name
    };
    struct FileEntry {
        QString id;
        QString name;
        QString mimeType;
    };

    // ---- configuration (settings; read anew on every use) ----
    struct Endpoints {
        QUrl authorization;  // "googleOAuthAuthURL"
        QUrl token;          // "googleOAuthTokenURL"; revocation is "/revoke" on its host
        QUrl revocation;
        QUrl api;            // "googleDriveAPIURL": the host of /drive/v3 and /upload/drive/v3
        QUrl web;            // "googleDriveWebURL": the Drive web viewer host
    };
    static Endpoints endpoints();
    // https, or http on the loopback interface.
    static bool isAcceptableEndpoint(const QUrl& url);
    // Keychain "gdrive_client_id" when set, else the setting "googleOAuthClientID"; may be empty.
    static QString oauthClientID();
    // Keychain "gdrive_client_secret"; empty when not stored (no secret is built in).
    static QString oauthClientSecret();
    // The default browser; tests put their own in. Returns false when nothing was opened.
    static void setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener);
    // Shows the address of a sign-in whose browser could not be opened, for the person to open by
    // hand, and returns what takes that notice away once the sign-in has ended. Main thread.
    // Without one such a sign-in fails at once, saying that no browser could be opened.
    using BrowserFallback = std::function<std::function<void()>(const QUrl& address)>;
    static void setBrowserFallback(BrowserFallback fallback);
    // The loopback ports the sign-in listens on: 8085 and the next 19, or with `first` 0 any free
    // port (tests, so that runs side by side never meet each other's redirects).
    static void setSignInPortsForTesting(quint16 first, int count);
    static inline constexpr const char* driveFileScope = "https://www.googleapis.com/auth/drive.file";

    // ---- sign-in and tokens ----
    // Runs one browser sign-in; the completion (main thread) gets the new access token. A newer
    // sign-in ends this one with "취소됨". Main thread.
    static void startOAuthLogin(Completion<QString> completion);
    // Ends a running sign-in (its completion gets "취소됨"). Main thread.
    static void cancelOAuthLogin();
    // A new access token for the stored refresh token (stored on success). Without a refresh
    // token or client id the completion runs at once with no token and no error.
    static DriveTask refreshAccessToken(Completion<QString> completion);
    // Revokes the stored token in the background and forgets both tokens and the Drive folder
    // bookmark ("googleDriveFolder").
    static void logout();

    // ---- REST ----
    // Uploads the local file under its own name into the folder (empty: top of the Drive); 5 MiB
    // and more resumably (streamed from disk, continued after a broken connection), less as one
    // multipart request.
    static DriveTask uploadFile(const QString& filePath, const QString& folderId, const QString& accessToken,
                                Completion<UploadResult> completion);
    // A folder of that name at the top of the user's Drive (or inside `parentId`); its id.
    static DriveTask createFolder(const QString& name, const QString& accessToken, Completion<QString> completion,
                                  const QString& parentId = {});
    // Grants `role` to `type` ("anyone", or "user" with `emailAddress`); true on a 2xx reply.
    static DriveTask addPermission(const QString& fileId, const QString& accessToken, const QString& role,
                                   const QString& type, const QString& emailAddress, Completion<bool> completion);
    // Moves the file (a folder with its content) to the Drive trash. Always completes.
    static DriveTask trashFile(const QString& fileId, const QString& accessToken, Completion<bool> completion);
    // The Drive web address of a folder ("<web>/drive/folders/<id>").
    static QString folderWebURL(const QString& folderId);
    // Grants `role` ("reader", "writer") to anyone with the link; the file's web link.
    static DriveTask createShareLink(const QString& fileId, const QString& accessToken, const QString& role,
                                     Completion<QString> completion);
    // Files matching a Drive query (build values with quoted()), every page, in the reply's order.
    // `orderBy` and `maxResults` (0: all) as Drive takes them.
    static DriveTask searchFiles(const QString& query, const QString& accessToken, Completion<QList<FileEntry>> completion,
                                 const QString& orderBy = {}, int maxResults = 0);
    // Raw files.list reply body of one request (for callers that read their own fields).
    static DriveTask listFilesRaw(const QString& query, const QString& fields, const QString& accessToken,
                                  Completion<QByteArray> completion);
    // Deletes the file; a file already gone counts as deleted. Always completes.
    static DriveTask deleteFile(const QString& fileId, const QString& accessToken, Completion<bool> completion);
    // Downloads the file's content (at most maxBytes) into a fresh file in the private temporary
    // folder, never named after the Drive file; its path. The caller removes it.
    static DriveTask downloadFile(const QString& fileId, const QString& accessToken, qint64 maxBytes,
                                  Completion<QString> completion);

    // ---- helpers ----
    // A value for a Drive query: quoted with ' and \ escaped.
    static QString quoted(const QString& value);
    static bool isValidId(const QString& id);
    static QString mimeTypeForExtension(const QString& extension);
    static inline constexpr qint64 resumableThreshold = 5 * 1024 * 1024;

    // ---- pieces of the sign-in, open for tests ----
    struct Pkce {
        QString verifier;   // 43 characters
        QString challenge;  // base64url(SHA-256(verifier)), 43 characters
        QString state;      // 22 characters
    };
    // Nothing when the system's random source fails.
    static std::optional<Pkce> makePkce();
    static QUrl authorizationURL(const Pkce& pkce, const QString& clientID, const QString& redirectURI);
};
