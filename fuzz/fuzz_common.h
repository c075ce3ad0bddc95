// Helpers shared by the fuzz targets: a scratch file per process for the
// parsers that read from a path, and a reader of values from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace fuzz {

// A path under the temporary folder, unique to this process.
inline std::string scratchPath(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kymlor-fuzz-" + stem + "-" + std::to_string(::getpid());
}

// Writes the bytes to path through a temporary file and a rename, so that a
// reader that keys its cache on the file's identity sees a new file.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Takes values off the front of the input; zeros once it is used up.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T value()
    {
        T v{};
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes)
            b = byte();
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // The rest of the input.
    const uint8_t* rest(size_t& size)
    {
        size = at_ < size_ ? size_ - at_ : 0;
        const uint8_t* p = data_ + (at_ < size_ ? at_ : size_);
        at_ = size_;
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzz
