// Row conversions shared by the image writers and the AVI recorder. Each
// converts one row of n pixels from src to dst; callers choose the row order.
// 16-bit samples are in the machine's order, as the frame buffers hold them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/DibImage.h"

namespace imaging::rows {

// 16-bit gray -> 8-bit gray: (s >> shift) & 0xFF.
void gray16To8(uint8_t* dst, const uint8_t* src, int32_t n, int shift);
// 16-bit gray -> 16-bit gray shifted left (the top bits fall off).
void widen16(uint8_t* dst, const uint8_t* src, int32_t n, int shift);
// 48/64-bit colour (srcChannels 3 or 4) -> 48/64-bit, the first three samples
// shifted left, optionally B and R exchanged; a fourth channel becomes 0xFFFF.
void widenColor16(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels, int shift, bool swapRB);
// 48/64-bit with B and R exchanged, samples unchanged; a fourth channel
// becomes 0xFFFF.
void swapRB16(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels);
// 24/32-bit (srcBytes 3 or 4) with bytes 0 and 2 exchanged; a fourth byte
// becomes fourth.
void swapRB8(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes, uint8_t fourth);
// 24/32-bit B, G, R(, X) -> 24-bit B, G, R.
void toBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes);
// 24/32-bit B, G, R(, X) -> 24-bit R, G, B.
void toRgb24(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes);
// 48/64-bit -> 24-bit, the high byte of each of the first three samples,
// order kept (B, G, R) or reversed (R, G, B).
void high16ToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels);
void high16ToRgb24(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels);
// 8-bit palette indices -> 24-bit B, G, R through the palette.
void paletteToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, const DibRgbQuad* palette);
// 16-bit gray -> 24-bit gray (B = G = R = (s >> shift) & 0xFF).
void gray16ToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int shift);

}  // namespace imaging::rows
