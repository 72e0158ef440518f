#include "platform/SameFile.h"

#include <QFile>

#include <sys/stat.h>

bool sameFileOnDisk(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return !a.isEmpty() && !b.isEmpty() && ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
