#include "platform/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

std::optional<FileIdentity> identityOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

qint64 changedOf(const struct stat& st) { return qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec; }

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path) { return of(path, nullptr); }

std::optional<FileIdentity> FileIdentity::ofOpenFile(int fd) { return ofOpenFile(fd, nullptr); }

std::optional<FileIdentity> FileIdentity::of(const QString& path, qint64* changedNs) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    if (changedNs) *changedNs = changedOf(st);
    return identityOf(st);
}

std::optional<FileIdentity> FileIdentity::ofOpenFile(int fd, qint64* changedNs) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    if (changedNs) *changedNs = changedOf(st);
    return identityOf(st);
}
