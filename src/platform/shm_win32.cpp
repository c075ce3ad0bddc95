#include "platform/shm.h"

#include <windows.h>

namespace platform {

// The constructor is private; this helper is the only maker.
struct SharedMemoryMaker {
    static std::unique_ptr<SharedMemory> make(void* data, size_t size, HANDLE mapping)
    {
        return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, reinterpret_cast<intptr_t>(mapping)));
    }
};

namespace {

std::unique_ptr<SharedMemory> mapView(HANDLE mapping, size_t size)
{
    if (!mapping)
        return nullptr;
    void* data = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!data) {
        ::CloseHandle(mapping);
        return nullptr;
    }
    return SharedMemoryMaker::make(data, size, mapping);
}

} // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, size_t size)
{
    if (name.empty() || size == 0)
        return nullptr;
    return mapView(::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), size);
}

std::unique_ptr<SharedMemory> SharedMemory::openOrCreate(const std::string& name, size_t size)
{
    if (name.empty() || size == 0)
        return nullptr;
    HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!mapping) {
        // Backed by the paging file; the system zero-fills a new mapping.
        const auto high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
        const auto low = static_cast<DWORD>(size);
        mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, high, low, name.c_str());
    }
    return mapView(mapping, size);
}

SharedMemory::~SharedMemory()
{
    ::UnmapViewOfFile(data_);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace platform
