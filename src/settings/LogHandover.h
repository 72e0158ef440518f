#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Handing the day's application log to the user: as an e-mail attachment through the desktop's
// mail program (xdg-email), or saved as a file. The attachment is a fresh copy in the private
// temporary folder, so a stale file is never attached.
namespace LogHandover {

// "<host>_v<version>_log.txt"
QString fileName();
QString emailSubject();
// What the mail says: the computer's name and the version, no network address.
QString emailBody();
// Setting with the support address; without one there is nobody to mail the log to.
inline constexpr const char* supportAddressKey = "supportEmailAddress";
// The set address when it is a plain one (never something a mail program could read as an
// option); empty otherwise.
QString supportAddress();

struct Outcome {
    bool ok = false;
    QString message;
};

// A fresh copy of today's log in the private temporary folder; nothing (with the message) when
// there is no log or the copy fails.
std::optional<QString> prepareAttachment(QString* error);

// Starts the mail program with the copy attached; `done` runs on the main thread with what
// really happened (the program's exit status). `program` is "xdg-email" except in tests.
void sendByEmail(QObject* context, std::function<void(Outcome)> done, const QString& program = QStringLiteral("xdg-email"));

// Writes a copy of today's log to `target` (an existing file there is replaced atomically).
Outcome saveTo(const QString& target);

}  // namespace LogHandover
