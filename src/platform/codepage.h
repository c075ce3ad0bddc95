// Conversion between wide strings and the narrow code page the SDK's narrow
// functions take: the thread's ANSI code page on Windows, UTF-8 on Linux.
#pragma once

#include <cstddef>

namespace platform {

// Size of the narrow buffer a wide file name or device name is converted
// into before the narrow form of an export runs, terminator included.
constexpr std::size_t kNarrowTextBytes = 1024;

// Converts the zero-terminated wide text into out, at most capacity bytes
// including the terminating zero. False when text or out is null, a character
// cannot be represented (on Linux: a surrogate or a value above U+10FFFF), or
// the result does not fit; out then holds an empty string (capacity > 0).
bool wideToNarrow(const wchar_t* text, char* out, std::size_t capacity);

// Converts the zero-terminated narrow text into out, at most capacity wide
// characters including the terminating zero. False when text or out is null,
// the text is not valid in the code page (on Linux: malformed or overlong
// UTF-8, surrogates, values above U+10FFFF) or the result does not fit; out
// then holds an empty string (capacity > 0).
bool narrowToWide(const char* text, wchar_t* out, std::size_t capacity);

} // namespace platform
