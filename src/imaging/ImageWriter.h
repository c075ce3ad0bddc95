// The image file writer: one picture to one BMP, raw, JPEG, PNG or TIFF file,
// chosen by a format code rather than by the file name.
//
// The writer reads only the picture it is given and keeps no state between
// calls, so that any number of saves may run at once on different threads.
// It takes no lock: a caller whose frame buffer is rewritten by another
// thread copies the frame under its lock first and saves the copy.
#pragma once

#include <cstdint>

#include "imaging/DibImage.h"
#include "imaging/WriterView.h"

namespace imaging {

// Format codes of Kymlor_SaveImage.
enum ImageFileFormat : int32_t {
    kFormatBmp = 0,         // written here, bottom-up rows as in the bitmap
    kFormatRaw = 1,         // the pixel buffer as it lies in memory, no header
    kFormatJpeg100 = 2,     // JPEG quality 100, progressive
    kFormatJpeg70 = 3,      // JPEG quality 70, progressive
    kFormatJpeg20 = 4,      // JPEG quality 20, progressive
    kFormatPng = 5,
    kFormatTiff = 6,        // uncompressed
};

// How many of the 16 bits of a 16-bit sample carry the value: 16 (left
// aligned or full range), 12 or 10 (right aligned). Formats that keep 16 bits
// widen 12- and 10-bit samples to the full range; JPEG keeps the top 8 of
// them. Kymlor_SaveImage passes kSignificantBits16.
constexpr int32_t kSignificantBits16 = 16;
constexpr int32_t kSignificantBits12 = 12;
constexpr int32_t kSignificantBits10 = 10;

// Writes the picture to path (narrow, in the platform's code page; an
// existing file is truncated). Returns 1 when the whole file was written and
// closed, 0 otherwise: a format code outside 0..6, a significant-bits value
// other than 10, 12 or 16, an invalid picture (nothing is created for these),
// a file that cannot be opened, a library error, or a write that did not
// complete (a full disk) - a partial file is then left on disk.
int SaveImageFile(const char* path, const WriterView& image, int32_t format,
                  int32_t significantBits = kSignificantBits16);
int SaveImageFile(const char* path, const CDibImage& image, int32_t format,
                  int32_t significantBits = kSignificantBits16);

}  // namespace imaging
