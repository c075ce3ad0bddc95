// The per-format writers behind SaveImageFile. Each receives a valid view and
// a significant-bits value of 10, 12 or 16 and returns true only when the
// whole file was written and closed.
#pragma once

#include <cstdint>

#include "imaging/WriterView.h"

namespace imaging::writer {

bool writeBmp(const char* path, const WriterView& image);
bool writeRaw(const char* path, const WriterView& image);
bool writeJpeg(const char* path, const WriterView& image, int quality, int32_t significantBits);
bool writePng(const char* path, const WriterView& image, int32_t significantBits);
bool writeTiff(const char* path, const WriterView& image, int32_t significantBits);

// Left shift that brings samples of the given significant bits to 16 bits.
inline int widenShift(int32_t significantBits)
{
    return significantBits == 12 ? 4 : significantBits == 10 ? 6 : 0;
}

}  // namespace imaging::writer
