// The narrow code page on Windows is the thread's ANSI code page (CP_ACP)
// and wide strings are UTF-16.
#include "platform/codepage.h"

#include <windows.h>

#include <climits>

namespace platform {

static_assert(sizeof(wchar_t) == 2, "Windows wide strings are UTF-16");

namespace {

template <typename Char>
bool fail(Char* out, std::size_t capacity)
{
    if (out && capacity > 0)
        out[0] = Char{};
    return false;
}

int clampedCapacity(std::size_t capacity)
{
    return capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
}

} // namespace

bool wideToNarrow(const wchar_t* text, char* out, std::size_t capacity)
{
    if (!text || !out || capacity == 0)
        return fail(out, capacity);
    // WC_NO_BEST_FIT_CHARS with a used-default flag: a character the code
    // page lacks is a failure, never a look-alike or '?' that would name
    // another file.
    // A UTF-8 ANSI code page takes neither flag nor default character; it
    // reports lone surrogates through WC_ERR_INVALID_CHARS instead.
    const bool utf8 = ::GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int written =
        ::WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text, -1, out,
                              clampedCapacity(capacity), nullptr, utf8 ? nullptr : &usedDefault);
    if (written <= 0 || usedDefault)
        return fail(out, capacity);
    return true;
}

bool narrowToWide(const char* text, wchar_t* out, std::size_t capacity)
{
    if (!text || !out || capacity == 0)
        return fail(out, capacity);
    const int written = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, clampedCapacity(capacity));
    if (written <= 0)
        return fail(out, capacity);
    return true;
}

} // namespace platform
