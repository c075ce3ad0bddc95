/*
 * POSIX versions of the console.h functions. It answers the terminal and environment questions and
 * finds the settings folder from XDG_CONFIG_HOME or HOME. It replaces files through a temporary
 * file, fsync and rename, and locks with flock. The frame window and its message wait run on the
 * KymlorPosix message functions.
 */
#include "console.h"

#include "errors.h"

#include "KymlorPosix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kymlor_tool {

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

// An overwrite flag of 0 leaves a value that is already set.
void setEnvironmentDefault(const char* name, const char* value)
{
    ::setenv(name, value, 0);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string userSettingsRoot()
{
    // As the library finds its own settings file: an XDG folder must be an
    // absolute path to count.
    const std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/')
        return xdg;
    const std::string home = environment("HOME");
    return home.empty() ? std::string() : home + "/.config";
}

std::string writeFileAtomically(const std::string& file, const std::string& contents)
{
    // The process id in the temporary name keeps two processes writing the same file off each
    // other's temporary file.
    const std::string temporary = file + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror(errno);
    std::size_t written = 0;
    int error = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        // An interrupted write is retried. A write of zero bytes counts as EIO, so the loop cannot
        // spin on it.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // On the disk before the rename makes it the file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // A failing close also counts, but the first error found is the one reported.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    // On any failure the temporary file is removed and the target has not been renamed over.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    // The rename itself reaches the disk with the folder.
    const std::size_t slash = file.rfind('/');
    // For example, "a/b.ini" gives "a", "/b.ini" gives "/", and "b.ini" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is ignored; the rename has already happened, so
    // success is returned.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

FileLock::FileLock(const std::string& file)
{
    const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    handle_ = fd;
    int result = 0;
    // Retried when a signal interrupts it; any other error leaves locked_ false, with the
    // descriptor kept for the destructor to close.
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    locked_ = result == 0;
}

FileLock::~FileLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));  // also releases the lock
}

FrameWindow::FrameWindow() : window_(KymlorPosix_CreateMessageWindow())
{
    if (window_ == nullptr)
        throw ToolError(kExitFailed, "could not create a message window for the frame messages");
}

FrameWindow::~FrameWindow()
{
    KymlorPosix_DestroyWindow(window_);
}

bool FrameWindow::wait(WindowMessage& out, int timeoutMs)
{
    KymlorMessage message{};
    // A negative time-out is passed as 0.
    if (!KymlorPosix_WaitMessage(&message, window_, timeoutMs < 0 ? 0 : timeoutMs))
        return false;
    out.message = message.message;
    out.wParam = message.wParam;
    out.lParam = message.lParam;
    return true;
}

} // namespace kymlor_tool
