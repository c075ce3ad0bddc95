#include "platform/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The constructor is private; this helper is the only maker.
struct SharedMemoryMaker {
    static std::unique_ptr<SharedMemory> make(void* data, size_t size, int fd)
    {
        return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, fd));
    }
};

namespace {

std::unique_ptr<SharedMemory> mapShared(const std::string& name, size_t size, bool create)
{
    if (name.empty() || size == 0)
        return nullptr;
    const std::string objectName = "/" + name;
    int fd = ::shm_open(objectName.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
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
    return SharedMemoryMaker::make(data, size, fd);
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
    ::close(static_cast<int>(handle_));
}

} // namespace platform
