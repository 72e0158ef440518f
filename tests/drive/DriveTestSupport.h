#pragma once

// Shared pieces of the Drive tests: the in-memory keychain, the fake server wired into the
// endpoint settings, a browser that follows the sign-in redirect, and waiting for completions
// that arrive on the client's thread.
#include "drive/DriveHttp.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/FakeDriveServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

// A raw HTTP exchange from another thread (the listener answers on the main thread's loop).
inline std::future<QByteArray> rawRequest(quint16 port, QByteArray request) {
    return std::async(std::launch::async, [port, request] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(3000)) return QByteArray("CONNECT FAILED");
        socket.write(request);
        socket.waitForBytesWritten(3000);
        QByteArray reply;
        while (socket.waitForReadyRead(3000)) reply += socket.readAll();
        return reply;
    });
}

inline QByteArray waitFor(std::future<QByteArray>& f) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000));
    return f.valid() ? f.get() : QByteArray();
}

// Everything handed to the network thread before now has run, and what that handed on as well;
// then what it posted to this thread is taken in. For checks that something did not happen.
inline bool networkSettled() {
    auto flushed = std::make_shared<std::atomic<bool>>(false);
    DriveHttp::post([flushed] { DriveHttp::post([flushed] { *flushed = true; }); });
    const bool ok = QTest::qWaitFor([&] { return flushed->load(); }, 10000);
    QCoreApplication::processEvents();
    return ok;
}

// Holds the one answer of a completion, whatever thread it comes on.
template <class T>
struct Outcome {
    std::mutex mutex;
    int calls = 0;
    std::optional<T> value;
    std::optional<DriveError> error;

    GoogleDriveService::Completion<T> completion() {
        return [this](std::optional<T> v, std::optional<DriveError> e) {
            std::lock_guard lock(mutex);
            ++calls;
            value = std::move(v);
            error = std::move(e);
        };
    }
    bool wait(int ms = 15000) {
        return QTest::qWaitFor([this] {
            std::lock_guard lock(mutex);
            return calls > 0;
        }, ms);
    }
    QString message() {
        std::lock_guard lock(mutex);
        return error ? error->message : QString();
    }
};

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.useForDrive();
        // The browser: follows the authorization page's redirect like a person who says yes.
        GoogleDriveService::setBrowserOpenerForTesting([this](const QUrl& url) {
            opened << url;
            if (!followRedirect) return true;
            const QUrlQuery q(url);
            const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            const QByteArray target = "/oauth/callback?code=" + QUrl::toPercentEncoding(QStringLiteral("4/code")) + "&state=" +
                                      QUrl::toPercentEncoding(q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
            redirects.push_back(rawRequest(quint16(redirect.port()), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            return true;
        });
    }
    void TearDown() override {
        GoogleDriveService::cancelOAuthLogin();
        GoogleDriveService::setBrowserOpenerForTesting(nullptr);
        for (auto& r : redirects)
            if (r.valid()) waitFor(r);
        for (const char* key : {"googleOAuthAuthURL", "googleOAuthTokenURL", "googleDriveAPIURL", "googleDriveWebURL",
                                "googleOAuthClientID", "clientSelectViewerURL"})
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
    }

    static std::optional<QString> stored(const char* item) {
        return Keychain::shared().readResult(QString::fromLatin1(KeychainService::service), QString::fromLatin1(item)).secret;
    }

    FakeDriveServer server;
    QList<QUrl> opened;
    bool followRedirect = true;
    std::vector<std::future<QByteArray>> redirects;
};
