#pragma once

#include "matching/NameIndex.h"
#include "matching/RawMatchResult.h"

#include <QString>

#include <functional>

// Copies every JPG of one folder that has a RAW of the same base name in another folder, with
// those RAW files, into "<destination>/JPG" and "<destination>/RAW". A file already at a target
// is replaced only by a complete copy (written beside it, then renamed over it); a source that is
// its own target stays untouched. Hidden files and sub-folders are not looked at. Any thread.
namespace MatchCopyService {

// `progress(done, total)` after each file copied (total: files to copy).
using Progress = std::function<void(int done, int total)>;

RawMatchResult perform(const QString& jpgFolder, const QString& rawFolder, const QString& destination,
                       const Progress& progress = {}, CancelFlag cancel = nullptr);

// Copies `source` to `target` through a temporary file in the target's folder. False with a
// reason when it failed; the target is then as it was.
bool copyReplacing(const QString& source, const QString& target, QString* reason, CancelFlag cancel = nullptr);

}  // namespace MatchCopyService
