#pragma once

// What a failed request without an answer from the server tells the person: the toolkit's own
// text is English and names no remedy. For the areas that talk to servers (they link the
// network module).
#include <QNetworkReply>
#include <QString>

namespace NetworkErrorText {

inline QString of(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("서버에 연결할 수 없습니다");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("서버를 찾을 수 없습니다 (인터넷 연결을 확인하세요)");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("응답 시간이 초과되었습니다");
    case QNetworkReply::ProtocolUnknownError: return QStringLiteral("지원하지 않는 주소입니다 (https:// 로 시작하는지 확인하세요)");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("보안 연결에 실패했습니다");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("서버가 연결을 끊었습니다");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("인터넷 연결이 끊겼습니다");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError: return QStringLiteral("프록시 서버에 연결할 수 없습니다");
    default: break;
    }
    return QStringLiteral("네트워크 오류 (%1) — 인터넷 연결을 확인하세요").arg(int(error));
}

}  // namespace NetworkErrorText
