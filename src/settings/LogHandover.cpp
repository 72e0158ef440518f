#include "settings/LogHandover.h"

#include "model/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace LogHandover {

QString fileName() { return AppLogger::hostLabel() + QStringLiteral("_v") + AppLogger::appVersion() + QStringLiteral("_log.txt"); }

QString emailSubject() {
    return QStringLiteral("Korvanel 로그 (") + AppLogger::hostLabel() + QStringLiteral(" v") + AppLogger::appVersion() +
           QLatin1Char(')');
}

QString emailBody() {
    return QStringLiteral("Korvanel 성능 로그입니다.\n\n장치: ") + AppLogger::hostLabel() + QStringLiteral("\nIP: ") +
           AppLogger::localIP() + QStringLiteral("\n버전: ") + AppLogger::appVersion();
}

std::optional<QString> prepareAttachment(QString* error) {
    AppLogger::flush();
    const QString log = AppLogger::currentLogFile();
    if (!QFileInfo::exists(log)) {
        if (error) *error = QStringLiteral("로그 파일이 없습니다");
        return std::nullopt;
    }
    const QString folder = AppPaths::privateTempSubdir(QStringLiteral("log-mail"));
    if (folder.isEmpty()) {
        if (error) *error = QStringLiteral("임시 폴더를 만들 수 없습니다");
        return std::nullopt;
    }
    const QString copy = folder + QLatin1Char('/') + fileName();
    QFile::remove(copy);
    if (QFileInfo::exists(copy) || !QFile::copy(log, copy)) {
        if (error) *error = QStringLiteral("로그 복사 실패");
        return std::nullopt;
    }
    return copy;
}

QString supportAddress() {
    const QString to = UserDefaults::standard().string(QString::fromLatin1(supportAddressKey)).value_or(QString()).trimmed();
    if (to.isEmpty() || to.startsWith(QLatin1Char('-')) || !to.contains(QLatin1Char('@'))) return {};
    return to;
}

void sendByEmail(QObject* context, std::function<void(Outcome)> done, const QString& program) {
    AppLogger::log(LogCategory::info, QStringLiteral("로그 이메일 전송 요청"));
    QString error;
    const std::optional<QString> attachment = prepareAttachment(&error);
    if (!attachment) {
        done({false, error});
        return;
    }
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), emailSubject(), QStringLiteral("--body"),
                     emailBody(), QStringLiteral("--attach"), *attachment};
    if (const QString to = supportAddress(); !to.isEmpty()) args << to;
    auto* process = new QProcess(context);
    QObject::connect(process, &QProcess::finished, context, [process, done](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) done({true, QStringLiteral("이메일 앱이 열렸습니다")});
        else done({false, QStringLiteral("이메일 앱을 열 수 없습니다 (종료 코드 ") + QString::number(code) + QLatin1Char(')')});
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, done](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        process->deleteLater();
        done({false, QStringLiteral("이메일 앱을 열 수 없습니다 (xdg-email 없음)")});
    });
    process->start(program, args);
}

Outcome saveTo(const QString& target) {
    AppLogger::log(LogCategory::info, QStringLiteral("로그 파일 저장 요청"));
    AppLogger::flush();
    QFile log(AppLogger::currentLogFile());
    if (!log.exists()) return {false, QStringLiteral("로그 파일이 없습니다")};
    if (!log.open(QIODevice::ReadOnly)) return {false, QStringLiteral("저장 실패: ") + log.errorString()};
    const AtomicFile::Result r = AtomicFile::write(target, log.readAll());
    if (!r.ok()) return {false, QStringLiteral("저장 실패: ") + r.errorString()};
    return {true, QStringLiteral("저장 완료: ") + QFileInfo(target).fileName()};
}

}  // namespace LogHandover
