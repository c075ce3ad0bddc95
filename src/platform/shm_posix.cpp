#include "platform/shm.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The constructor is private; this helper is the only maker.
struct SharedMemoryMaker {
    static std::unique_ptr<SharedMemory> make(void* data, size_t size, int fd, bool firstUser, std::string name)
    {
        return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, fd, firstUser, std::move(name)));
    }
};

namespace {

// A named object in /dev/shm outlives its users unless someone unlinks it.
// Every user therefore holds a shared advisory lock on its descriptor; the
// kernel drops it when the process ends, even by SIGKILL. A user that can
// take the lock exclusively holds the object alone: on opening, the contents
// are stale; on leaving, it unlinks the name.

bool lockRetrying(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The descriptor still names the object: a last user may have unlinked it
// between our open and our lock.
bool stillNamed(int fd, const std::string& objectName)
{
    struct stat mine {};
    if (::fstat(fd, &mine) != 0)
        return false;
    const int again = ::shm_open(objectName.c_str(), O_RDWR, 0600);
    if (again < 0)
        return false;
    struct stat named {};
    const bool same = ::fstat(again, &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
    ::close(again);
    return same;
}

std::unique_ptr<SharedMemory> mapShared(const std::string& name, size_t size, bool create)
{
    if (name.empty() || size == 0)
        return nullptr;
    const std::string objectName = "/" + name;
    int fd = -1;
    bool alone = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = ::shm_open(objectName.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
        if (fd < 0)
            return nullptr;
        // Exclusive at once: nobody else holds it. Otherwise wait for a
        // shared hold (a leaving last user holds it exclusively for a moment).
        alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!alone && !lockRetrying(fd, LOCK_SH)) {
            ::close(fd);
            return nullptr;
        }
        if (stillNamed(fd, objectName))
            break;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return nullptr;
    // A creator in another process may not have sized the object yet; growing
    // it here gives the same zero-filled size either way.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, off_t(size)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    if (alone)
        lockRetrying(fd, LOCK_SH);
    return SharedMemoryMaker::make(data, size, fd, alone, objectName);
}

} // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, size_t size)
{
    return mapShared(name, size, false);
}

std::unique_ptr<SharedMemory> SharedMemory::openOrCreate(const std::string& name, size_t size)
{
    return mapShared(name, size, true);
}

SharedMemory::~SharedMemory()
{
    ::munmap(data_, size_);
    const int fd = static_cast<int>(handle_);
    // The last user takes the name with it; a newcomer that opened it in the
    // meantime notices (stillNamed) and opens afresh.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::shm_unlink(name_.c_str());
    ::close(fd);
}

} // namespace platform
