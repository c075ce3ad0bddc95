#include "imaging/WriterFile.h"

#include <new>

namespace imaging {

namespace {

constexpr size_t kStreamBufferBytes = 256 * 1024;
// fseek takes a long, which is 32 bits on Windows: larger positions are
// reached in steps from the start.
constexpr long kSeekStep = 0x40000000L;

}  // namespace

CWriterFile::~CWriterFile()
{
    close();
}

bool CWriterFile::open(const char* path, Buffering buffering)
{
    close();
    if (path == nullptr || path[0] == '\0')
        return false;
    file_ = std::fopen(path, "wb");
    if (file_ == nullptr)
        return false;
    if (buffering == Buffering::None) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
    } else {
        buffer_.reset(new (std::nothrow) char[kStreamBufferBytes]);
        if (buffer_)
            std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBufferBytes);
    }
    return true;
}

bool CWriterFile::write(const void* data, size_t n)
{
    if (file_ == nullptr)
        return false;
    if (n == 0)
        return true;
    return std::fwrite(data, 1, n, file_) == n;
}

bool CWriterFile::seek(uint64_t position)
{
    if (file_ == nullptr)
        return false;
    // A failed write leaves the error flag set; clear it so that the stream
    // may be repositioned and patched.
    std::clearerr(file_);
    uint64_t left = position;
    long first = static_cast<long>(left < static_cast<uint64_t>(kSeekStep) ? left : kSeekStep);
    if (std::fseek(file_, first, SEEK_SET) != 0)
        return false;
    left -= static_cast<uint64_t>(first);
    while (left > 0) {
        const long step = static_cast<long>(left < static_cast<uint64_t>(kSeekStep) ? left : kSeekStep);
        if (std::fseek(file_, step, SEEK_CUR) != 0)
            return false;
        left -= static_cast<uint64_t>(step);
    }
    return true;
}

bool CWriterFile::close()
{
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0;
    ok = std::ferror(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    buffer_.reset();
    return ok;
}

}  // namespace imaging
