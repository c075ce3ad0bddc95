/*
 * Windows file replacement: temporary names from process id and an atomic counter, an attribute
 * check, MoveFileExA for the swap.
 */
#include "platform/files.h"

#include <atomic>
#include <windows.h>

namespace platform {

std::string temporarySibling(const std::string& path)
{
    static std::atomic<unsigned> count{0};
    // The atomic increment gives threads of one process distinct names.
    return path + ".~" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + "-" +
           std::to_string(++count) + ".tmp";
}

bool isPlainFileOrAbsent(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Other errors, such as a missing folder or denied access, count as not plain.
        return error == ERROR_FILE_NOT_FOUND;
    }
    // Unlike POSIX, the hard-link count is not checked.
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_COPY_ALLOWED the move stays a rename within the volume.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace platform
