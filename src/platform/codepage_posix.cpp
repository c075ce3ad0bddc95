// The narrow code page on Linux is UTF-8 and wide strings are UTF-32.
#include "platform/codepage.h"

#include <cstdint>

namespace platform {

// With one wchar_t per code point, no surrogate pairs need joining or splitting; a lone surrogate
// value is simply invalid.
static_assert(sizeof(wchar_t) == 4, "Linux wide strings hold one code point per character");

namespace {

bool isScalarValue(uint32_t c)
{
    // Excludes the surrogate range D800 to DFFF and anything above 10FFFF, which UTF-8 cannot
    // carry.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool fail(char* out, std::size_t capacity)
{
    // Leaves an empty string behind whenever there is room for one, so a caller never reads a
    // half-converted name.
    if (out && capacity > 0)
        out[0] = '\0';
    return false;
}

bool fail(wchar_t* out, std::size_t capacity)
{
    if (out && capacity > 0)
        out[0] = L'\0';
    return false;
}

// Decodes one UTF-8 sequence at text; advances text. False when malformed.
bool decode(const unsigned char*& text, uint32_t& c)
{
    const unsigned char lead = *text++;
    int more;
    uint32_t min;
    if (lead < 0x80) {
        c = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        more = 1;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        more = 2;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        more = 3;
        min = 0x10000;
    } else {
        return false;
    }
    for (int i = 0; i < more; ++i) {
        const unsigned char next = *text;
        if ((next & 0xC0) != 0x80) // also stops at the terminating zero
            return false;
        ++text;
        c = (c << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. The scalar check rejects
    // encoded surrogates and values above 10FFFF.
    return c >= min && isScalarValue(c);
}

} // namespace

bool wideToNarrow(const wchar_t* text, char* out, std::size_t capacity)
{
    if (!text || !out || capacity == 0)
        return fail(out, capacity);
    std::size_t used = 0;
    for (; *text; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text);
        if (!isScalarValue(c))
            return fail(out, capacity);
        unsigned char bytes[4];
        std::size_t n;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // The extra 1 keeps room for the terminator. With capacity 4, a first 'é' gives 0 + 2 + 1
        // = 3 and fits; a second gives 2 + 2 + 1 = 5 and fails.
        if (used + n + 1 > capacity)
            return fail(out, capacity);
        for (std::size_t i = 0; i < n; ++i)
            out[used++] = static_cast<char>(bytes[i]);
    }
    out[used] = '\0';
    return true;
}

bool narrowToWide(const char* text, wchar_t* out, std::size_t capacity)
{
    if (!text || !out || capacity == 0)
        return fail(out, capacity);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t used = 0;
    while (*p) {
        uint32_t c;
        // Needs one slot for this character and one for the terminator. With capacity 1, any
        // non-empty text fails, while empty text succeeds as just a terminator.
        if (!decode(p, c) || used + 2 > capacity)
            return fail(out, capacity);
        out[used++] = static_cast<wchar_t>(c);
    }
    out[used] = L'\0';
    return true;
}

} // namespace platform
