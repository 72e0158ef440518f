#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Only one running copy: a later start asks the running one to come forward and then quits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `serverName` is a full socket path or a plain name; empty picks the per-user default.
    explicit SingleInstance(QString serverName = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultServerName();

    // True when another copy answered and was asked to activate: this process should exit 0.
    bool activateRunningInstance(int timeoutMs = 1000);
    // Starts listening so that later starts find this copy. False when that failed.
    bool listen();
    QString serverName() const { return name_; }

signals:
    void activationRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};
