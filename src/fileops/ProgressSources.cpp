#include "fileops/ProgressSources.h"

QList<BackupSessionProgress*> BackupProgressService::incompleteSessions() const {
    QList<BackupSessionProgress*> running;
    for (BackupSessionProgress* session : sessions())
        if (session && !session->isComplete()) running.append(session);
    return running;
}

ProgressSources& ProgressSources::shared() {
    static ProgressSources* sources = new ProgressSources;
    return *sources;
}

void ProgressSources::setSmartCull(SmartCullProgress* source) {
    if (smartCull_) disconnect(smartCull_, nullptr, this, nullptr);
    smartCull_ = source;
    if (source) connect(source, &SmartCullProgress::changed, this, &ProgressSources::changed);
    emit changed();
}

void ProgressSources::setBackups(BackupProgressService* source) {
    if (backups_) disconnect(backups_, nullptr, this, nullptr);
    backups_ = source;
    if (source) connect(source, &BackupProgressService::changed, this, &ProgressSources::changed);
    emit changed();
}

void ProgressSources::setClientUpload(ClientUploadProgress* source) {
    if (clientUpload_) disconnect(clientUpload_, nullptr, this, nullptr);
    clientUpload_ = source;
    if (source) connect(source, &ClientUploadProgress::changed, this, &ProgressSources::changed);
    emit changed();
}
