#pragma once

// For a caller whose callee writes its own file through AtomicFile and reports only that
// something failed (a render): the failure of the last write or commit on this thread that failed
// since the last forget, to say why.
#include "platform/AtomicFile.h"

namespace AtomicFile {

Result lastFailureOnThisThread();
void forgetLastFailureOnThisThread();

}  // namespace AtomicFile
