#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class UserDefaults;

// Asks the releases feed (a GitHub-style "latest release" JSON address kept in the setting
// "updateFeedURL") whether a newer release exists and raises the flag of the update sheet or of
// the result alert. Nothing is downloaded or run: the download button opens the release's https
// address on the feed's own host in the browser. Main thread.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static UpdateService& shared();
    UpdateService(UserDefaults& defaults, const QString& currentVersion, QObject* parent = nullptr);

    static constexpr const char* feedKey = "updateFeedURL";

    QString latestVersion;
    QString currentVersion;
    std::optional<QUrl> downloadURL;
    QString releaseNotes;
    bool isChecking = false;
    bool showUpdateSheet = false;
    bool showUpToDateAlert = false;
    // A check the user asked for that failed ("업데이트 확인 실패: …" or "not configured").
    bool showFailureAlert = false;
    QString failureMessage;

    void checkForUpdate(bool userInitiated);
    void openDownloadPage();
    void skipVersion();
    void laterPressed();
    QString skippedVersion() const;

    // Candidate newer than current: dot-separated integer pieces, non-integers dropped.
    static bool isNewerVersion(const QString& candidate, const QString& current);
    // The first Linux package among the assets (".AppImage", ".deb", ".tar.gz"), else the page.
    struct Asset {
        QString name;
        QString url;
    };
    static QString chooseDownload(const QList<Asset>& assets, const QString& htmlURL);
    // Only an https address without a user name or password is handed to the browser.
    static bool isOpenable(const QUrl& url);

    // Opens a URL in the browser; tests replace it.
    std::function<void(const QUrl&)> openURL;

signals:
    void changed();

private:
    void finish(bool userInitiated, const QByteArray& body, int status, const QString& transportError);
    void fail(bool userInitiated, const QString& description);

    UserDefaults& defaults_;
    QNetworkAccessManager* network_ = nullptr;
};
