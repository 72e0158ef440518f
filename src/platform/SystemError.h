#pragma once

// What the person is told about a failed file operation: Korean texts for the errors the
// application meets in practice (a full disk, no permission, a missing file, a taken name...),
// whatever the locale the system's own texts would be in.

#include <QString>

namespace SystemError {

// The text for an errno value ("디스크 공간이 부족합니다"); an unexpected one still names its
// number and the system's own words.
QString text(int error);

}  // namespace SystemError
