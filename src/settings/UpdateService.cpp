#include "settings/UpdateService.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

UpdateService& UpdateService::shared() {
    static UpdateService* instance = [] {
        const QString version = QCoreApplication::applicationVersion();
        return new UpdateService(UserDefaults::standard(), version.isEmpty() ? QStringLiteral("0.0.0") : version);
    }();
    return *instance;
}

UpdateService::UpdateService(UserDefaults& defaults, const QString& version, QObject* parent)
    : QObject(parent), currentVersion(version), defaults_(defaults), network_(new QNetworkAccessManager(this)) {
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QString UpdateService::skippedVersion() const {
    return defaults_.string(QStringLiteral("skippedVersion")).value_or(QString());
}

namespace {

QList<qint64> numericPieces(const QString& version) {
    QList<qint64> out;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        QString p = piece;
        if (p.startsWith(QLatin1Char('+'))) p.remove(0, 1);
        bool ok = false;
        const qint64 n = p.toLongLong(&ok, 10);
        // Only digits with an optional sign count; "4-beta" and "0b2" are dropped.
        if (ok && !p.isEmpty() && !p.contains(QLatin1Char(' '))) out << n;
    }
    return out;
}

void printFailure(const QString& description) {
    std::printf("[UpdateService] 업데이트 확인 실패: %s\n", description.toUtf8().constData());
    std::fflush(stdout);
}

bool loopbackHost(const QString& host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

}  // namespace

bool UpdateService::isNewerVersion(const QString& candidate, const QString& current) {
    const QList<qint64> a = numericPieces(candidate);
    const QList<qint64> b = numericPieces(current);
    const int n = int(std::max(a.size(), b.size()));
    for (int i = 0; i < n; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

QString UpdateService::chooseDownload(const QList<Asset>& assets, const QString& htmlURL) {
    for (const Asset& a : assets)
        for (const char* suffix : {".AppImage", ".deb", ".tar.gz"})
            if (a.name.endsWith(QLatin1String(suffix))) return a.url;
    return htmlURL;
}

bool UpdateService::isOpenable(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

void UpdateService::checkForUpdate(bool userInitiated) {
    if (isChecking) return;
    const QString text = defaults_.string(QString::fromLatin1(feedKey)).value_or(QString()).trimmed();
    if (text.isEmpty()) {
        if (userInitiated) {
            failureMessage = QStringLiteral("업데이트 확인이 설정되지 않았습니다");
            showFailureAlert = true;
            emit changed();
        }
        return;
    }
    const QUrl url(text, QUrl::StrictMode);
    // https only; plain http is accepted for a feed on this computer (a local mirror).
    const bool allowed = url.isValid() && !url.host().isEmpty() &&
                         (url.scheme() == QLatin1String("https") ||
                          (url.scheme() == QLatin1String("http") && loopbackHost(url.host())));
    if (!allowed) {
        if (userInitiated) fail(true, QStringLiteral("잘못된 주소입니다 (") + text + QLatin1Char(')'));
        return;
    }
    isChecking = true;
    emit changed();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // Replies are small; anything larger is not a release description.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > 4 * 1024 * 1024) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool transport = reply->error() != QNetworkReply::NoError && status == 0;
        finish(userInitiated, reply->readAll(), status, transport ? reply->errorString() : QString());
    });
}

void UpdateService::fail(bool userInitiated, const QString& description) {
    printFailure(description);
    isChecking = false;
    if (userInitiated) {
        failureMessage = QStringLiteral("업데이트 확인 실패: ") + description;
        showFailureAlert = true;
    }
    emit changed();
}

void UpdateService::finish(bool userInitiated, const QByteArray& body, int status, const QString& transportError) {
    if (!transportError.isEmpty()) return fail(userInitiated, transportError);
    if (status != 200) {
        // A refused or rate-limited answer to a check nobody asked for is no news worth a line.
        if (!userInitiated) {
            isChecking = false;
            emit changed();
            return;
        }
        return fail(userInitiated, QStringLiteral("서버 응답 ") + QString::number(status));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    const QJsonObject o = doc.object();
    const QJsonValue tag = o.value(QStringLiteral("tag_name"));
    const QJsonValue html = o.value(QStringLiteral("html_url"));
    bool valid = error.error == QJsonParseError::NoError && doc.isObject() && tag.isString() && html.isString();
    const QJsonValue bodyText = o.value(QStringLiteral("body"));
    valid = valid && (bodyText.isString() || bodyText.isNull() || bodyText.isUndefined());
    QList<Asset> assets;
    const QJsonValue list = o.value(QStringLiteral("assets"));
    if (valid && list.isArray()) {
        for (const QJsonValue& v : list.toArray()) {
            const QJsonValue name = v.toObject().value(QStringLiteral("name"));
            const QJsonValue link = v.toObject().value(QStringLiteral("browser_download_url"));
            if (!v.isObject() || !name.isString() || !link.isString()) {
                valid = false;
                break;
            }
            assets << Asset{name.toString(), link.toString()};
        }
    } else if (valid && !(list.isNull() || list.isUndefined())) {
        valid = false;
    }
    if (!valid) return fail(userInitiated, QStringLiteral("응답을 읽을 수 없습니다"));

    QString version = tag.toString();
    while (!version.isEmpty() && (version.front() == QLatin1Char('v') || version.front() == QLatin1Char('V'))) version.remove(0, 1);
    while (!version.isEmpty() && (version.back() == QLatin1Char('v') || version.back() == QLatin1Char('V'))) version.chop(1);
    latestVersion = version;
    releaseNotes = bodyText.isString() ? bodyText.toString() : QString();
    const QUrl chosen(chooseDownload(assets, html.toString()), QUrl::StrictMode);
    downloadURL = isOpenable(chosen) ? std::optional<QUrl>(chosen) : std::nullopt;

    const bool newer = isNewerVersion(latestVersion, currentVersion);
    if (newer && (userInitiated || latestVersion != skippedVersion())) {
        showUpdateSheet = true;
    } else if (!newer && userInitiated) {
        showUpToDateAlert = true;
    }
    isChecking = false;
    emit changed();
}

void UpdateService::openDownloadPage() {
    if (downloadURL && openURL) openURL(*downloadURL);
}

void UpdateService::skipVersion() {
    defaults_.setString(QStringLiteral("skippedVersion"), latestVersion);
    showUpdateSheet = false;
    emit changed();
}

void UpdateService::laterPressed() {
    showUpdateSheet = false;
    emit changed();
}
