// Named shared memory: a read/write mapping that every process opening the
// same name sees (CreateFileMappingA on the paging file / OpenFileMappingA;
// shm_open + mmap on Linux, where the name becomes "/<name>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

    // Unmaps the view and closes the handle. The mapping lives as long as
    // some user in any process holds it open and is gone with the last one;
    // a process that ends, however it ends, no longer holds it.
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    size_t size() const { return size_; }
    // True when no other user held the mapping when this one opened it: its
    // contents are fresh zeros or left over from users that are gone.
    bool firstUser() const { return firstUser_; }

private:
    friend struct SharedMemoryMaker;
    SharedMemory(void* data, size_t size, intptr_t handle, bool firstUser, std::string name)
        : data_(data), size_(size), handle_(handle), firstUser_(firstUser), name_(std::move(name))
    {
    }

    void* data_;
    size_t size_;
    intptr_t handle_; // file descriptor or HANDLE
    bool firstUser_;
    std::string name_;
};

} // namespace platform
