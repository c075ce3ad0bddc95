#include "platform/pages.h"

#include <windows.h>

namespace platform {

void* allocatePages(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    // Committed pages are zero and join the working set when first touched.
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freePages(void* block, size_t)
{
    if (block)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

} // namespace platform
