#include "platform/shm.h"

#include <windows.h>

namespace platform {

// The constructor is private; this helper is the only maker.
struct SharedMemoryMaker {
    static std::unique_ptr<SharedMemory> make(void* data, size_t size, HANDLE mapping, bool firstUser)
    {
        return std::unique_ptr<SharedMemory>(
            new SharedMemory(data, size, reinterpret_cast<intptr_t>(mapping), firstUser, std::string()));
    }
};

namespace {

std::unique_ptr<SharedMemory> mapView(HANDLE mapping, size_t size, bool firstUser)
{
    if (!mapping)
        return nullptr;
    void* data = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!data) {
        ::CloseHandle(mapping);
        return nullptr;
    }
    return SharedMemoryMaker::make(data, size, mapping, firstUser);
}

} // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, size_t size)
{
    if (name.empty() || size == 0)
        return nullptr;
    // An existing mapping has a user: the system removes it with its last handle.
    return mapView(::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), size, false);
}

std::unique_ptr<SharedMemory> SharedMemory::openOrCreate(const std::string& name, size_t size)
{
    if (name.empty() || size == 0)
        return nullptr;
    HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    bool created = false;
    if (!mapping) {
        // Backed by the paging file; the system zero-fills a new mapping.
        const auto high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
        const auto low = static_cast<DWORD>(size);
        mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, high, low, name.c_str());
        created = mapping && ::GetLastError() != ERROR_ALREADY_EXISTS;
    }
    return mapView(mapping, size, created);
}

SharedMemory::~SharedMemory()
{
    ::UnmapViewOfFile(data_);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace platform
