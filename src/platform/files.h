// Replacing a file as a whole: a new version is written beside the old one
// and then takes its name in one step, so that a reader (or a save that
// fails half-way: full disk, unplugged drive) never leaves a truncated file
// where a good one was.
#pragma once

#include <string>

namespace platform {

// A name in the folder of `path` that no other thread or process of this
// machine is using for its own temporary file: `path` followed by a suffix
// made of the process id and a per-process count.
std::string temporarySibling(const std::string& path);

// True when `path` names nothing yet or a plain file: not a folder, device,
// pipe or link, whose replacement by another file would be no save at all.
bool isPlainFileOrAbsent(const std::string& path);

// Gives `from` the name `to`, replacing a file of that name in one step
// (rename on POSIX; MoveFileExA with MOVEFILE_REPLACE_EXISTING on Windows).
// Both names in the platform's narrow code page and in the same folder.
// False when the system refuses (then `from` is left as it was).
bool replaceFile(const std::string& from, const std::string& to);

} // namespace platform
