// Little-endian field packing for the headers the library writes itself
// (bitmap and AVI), independent of the machine's byte order.
#pragma once

#include <cstdint>

namespace imaging::bytes {

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void putTag(uint8_t* p, const char (&tag)[5])
{
    p[0] = static_cast<uint8_t>(tag[0]);
    p[1] = static_cast<uint8_t>(tag[1]);
    p[2] = static_cast<uint8_t>(tag[2]);
    p[3] = static_cast<uint8_t>(tag[3]);
}

// A BITMAPINFOHEADER of an uncompressed bitmap: size 40, planes 1, the
// height positive (rows stored bottom-up), every other field 0.
inline void putBitmapInfoHeader(uint8_t* p, int32_t width, int32_t height, uint16_t bitCount)
{
    for (int i = 0; i < 40; ++i)
        p[i] = 0;
    put32(p, 40);
    put32(p + 4, static_cast<uint32_t>(width));
    put32(p + 8, static_cast<uint32_t>(height));
    put16(p + 12, 1);
    put16(p + 14, bitCount);
}

}  // namespace imaging::bytes
