// Whole pages of private memory straight from the system: zero-filled, and
// resident only once written, so a large buffer that mostly keeps its zeros
// (a reference image that was never updated) costs address space, not
// memory. mmap of anonymous memory on Linux, VirtualAlloc on Windows.
#pragma once

#include <cstddef>

namespace platform {

// `bytes` (> 0) of zeroed memory aligned to a page (at least 4096 bytes);
// null when the system refuses. Never blocks beyond the system call.
void* allocatePages(size_t bytes);
// Returns a block of allocatePages; `bytes` as given there. Null is ignored.
void freePages(void* block, size_t bytes);

} // namespace platform
