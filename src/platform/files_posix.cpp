/*
 * POSIX file replacement: temporary names from process id and a counter, an lstat check for plain
 * files, rename for the swap.
 */
#include "platform/files.h"

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string temporarySibling(const std::string& path)
{
    static std::atomic<unsigned> count{0};
    return path + ".~" + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(++count) + ".tmp";
}

bool isPlainFileOrAbsent(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    // lstat describes a link itself; a file with several hard links counts as not plain.
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace platform
