#pragma once

#include <QString>

// An error of the Drive client: its Korean message is what the user is shown.
struct DriveError {
    enum class Kind {
        api,        // the client's own or an HTTP error reply (code: the HTTP status, 0 when none)
        network,    // the connection failed (code: QNetworkReply::NetworkError)
        listener,   // the sign-in listener (code -1 invalid port, -2 state mismatch, -3 no port)
        cancelled,  // cancelled through its task or replaced by a newer sign-in
    };
    Kind kind = Kind::api;
    int code = 0;
    QString message;

    QString description() const { return message; }
    int httpStatus() const { return kind == Kind::api ? code : 0; }

    static DriveError api(const QString& message, int status = 0) { return {Kind::api, status, message}; }
    static DriveError network(int code, const QString& message) { return {Kind::network, code, message}; }
    static DriveError listener(int code, const QString& message) { return {Kind::listener, code, message}; }
    static DriveError cancelled() { return {Kind::cancelled, 0, QStringLiteral("취소됨")}; }
};
