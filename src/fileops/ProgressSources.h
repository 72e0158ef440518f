#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

// What the progress panels read of jobs that live in other areas: the smart cull, memory-card
// backups and the client-selection upload. Each area implements its interface and registers it
// with ProgressSources; its values change on the main thread and every change emits changed().

class SmartCullProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isProcessing() const = 0;
    virtual double progress() const = 0;
    virtual QString statusMessage() const = 0;
signals:
    void changed();
};

class BackupSessionProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QUuid id() const = 0;
    virtual QString volumeName() const = 0;
    virtual qint64 totalBytes() const = 0;
    virtual int done() const = 0;
    virtual int total() const = 0;
    virtual QString speed() const = 0;
    virtual QString eta() const = 0;
    virtual bool isComplete() const = 0;
    // The bar's cancel button: the copy stops before its next file.
    virtual void setIsCancelled(bool cancelled) = 0;
signals:
    void changed();
};

class BackupProgressService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<BackupSessionProgress*> sessions() const = 0;
    // The sessions still running, in list order.
    QList<BackupSessionProgress*> incompleteSessions() const;
signals:
    void changed();
};

class ClientUploadProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isUploading() const = 0;
    virtual int uploadDone() const = 0;
    virtual int uploadTotal() const = 0;
    virtual QString uploadSpeed() const = 0;
    virtual void setShowSetup(bool show) = 0;
    virtual void cancelUpload() = 0;
signals:
    void changed();
};

// The registered sources; any of them may be missing. Main thread.
class ProgressSources : public QObject {
    Q_OBJECT
public:
    static ProgressSources& shared();

    void setSmartCull(SmartCullProgress* source);
    void setBackups(BackupProgressService* source);
    void setClientUpload(ClientUploadProgress* source);
    SmartCullProgress* smartCull() const { return smartCull_; }
    BackupProgressService* backups() const { return backups_; }
    ClientUploadProgress* clientUpload() const { return clientUpload_; }

signals:
    // A source was set or one of them changed.
    void changed();

private:
    QPointer<SmartCullProgress> smartCull_;
    QPointer<BackupProgressService> backups_;
    QPointer<ClientUploadProgress> clientUpload_;
};
