// Output for the file writers: a sink interface (so that the AVI recorder can
// be driven into a failing medium in tests) and its C-stdio implementation.
// Every operation reports whether all bytes reached the file: a writer that
// ignores a short write would report a truncated file as saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace imaging {

class WriterSink {
public:
    virtual ~WriterSink() = default;

    // Writes n bytes at the current position. False when not all of them were
    // written (some may have been); the position is then undefined until the
    // next successful seek().
    virtual bool write(const void* data, size_t n) = 0;
    // Moves to an absolute position. False on failure.
    virtual bool seek(uint64_t position) = 0;
    // Writes out anything buffered and closes. False when that failed or when
    // the sink was not open. Later calls return false.
    virtual bool close() = 0;
};

// A file opened for writing through the C runtime, which takes narrow paths
// in the platform's code page. An existing file is truncated; a file that
// cannot be opened for writing (read-only, missing folder) fails open().
class CWriterFile final : public WriterSink {
public:
    enum class Buffering {
        // A large stream buffer for files written front to back.
        Large,
        // Every write goes straight to the system, so that after a failed
        // write the file can still be repositioned and patched.
        None,
    };

    CWriterFile() = default;
    ~CWriterFile() override;
    CWriterFile(const CWriterFile&) = delete;
    CWriterFile& operator=(const CWriterFile&) = delete;

    bool open(const char* path, Buffering buffering = Buffering::Large);
    bool isOpen() const { return file_ != nullptr; }
    // The stream, for libraries that write through stdio themselves.
    FILE* stream() const { return file_; }

    bool write(const void* data, size_t n) override;
    bool seek(uint64_t position) override;
    bool close() override;

private:
    FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace imaging
