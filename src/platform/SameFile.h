#pragma once

#include <QString>

// Whether two paths name one file or folder on disk now: the same path, another spelling of it (a
// volume blind to case, a link). False when either names nothing.
bool sameFileOnDisk(const QString& a, const QString& b);
