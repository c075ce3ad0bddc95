// Named shared memory: a read/write mapping that every process opening the
// same name sees (CreateFileMappingA on the paging file / OpenFileMappingA;
// shm_open + mmap on Linux, where the name becomes "/<name>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct SharedMemoryMaker;

class SharedMemory {
public:
    // Opens an existing mapping with full access and maps `size` bytes.
    // Null when no mapping of that name exists or it cannot be mapped.
    static std::unique_ptr<SharedMemory> open(const std::string& name, size_t size);
    // Opens the mapping, creating it zero-filled with `size` bytes when it
    // does not exist. Null on failure.
    static std::unique_ptr<SharedMemory> openOrCreate(const std::string& name, size_t size);

    // Unmaps the view and closes the handle. The mapping's contents outlive
    // this object as long as another user holds it (on Linux: until unlinked).
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    size_t size() const { return size_; }

private:
    friend struct SharedMemoryMaker;
    SharedMemory(void* data, size_t size, intptr_t handle) : data_(data), size_(size), handle_(handle) {}

    void* data_;
    size_t size_;
    intptr_t handle_; // file descriptor or HANDLE
};

} // namespace platform
