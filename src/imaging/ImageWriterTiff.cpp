// Uncompressed TIFF files through libtiff: one strip, memory row 0 first,
// samples in the machine's order (the file's byte-order mark says which).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <tiffio.h>

#include "imaging/LibraryMessages.h"
#include "imaging/ParallelRows.h"
#include "imaging/WriterFormats.h"
#include "imaging/WriterRows.h"

namespace imaging::writer {

namespace {

// Each block is one write to the file: on a 2048 x 2048 colour frame, blocks
// of 2 MiB write about as fast as the whole frame in one call, while smaller
// ones pay visibly for their calls.
constexpr size_t kBlockBytes = 2 << 20;

struct TiffLayout {
    uint16_t bitsPerSample;
    uint16_t photometric;
    uint16_t samplesPerPixel;
};

bool layoutFor(uint16_t bitCount, TiffLayout& layout)
{
    switch (bitCount) {
    case 8:  layout = {8, PHOTOMETRIC_MINISBLACK, 1}; return true;
    case 16: layout = {16, PHOTOMETRIC_MINISBLACK, 1}; return true;
    case 24: layout = {8, PHOTOMETRIC_RGB, 3}; return true;
    case 32: layout = {8, PHOTOMETRIC_RGB, 4}; return true;
    case 48: layout = {16, PHOTOMETRIC_RGB, 3}; return true;
    case 64: layout = {16, PHOTOMETRIC_RGB, 4}; return true;
    default: return false;
    }
}

// One TIFF row (no padding) from memory row y.
void prepareRow(uint8_t* dst, const WriterView& image, int32_t y, int shift)
{
    const uint8_t* src = image.row(y);
    const int32_t n = image.width;
    switch (image.bitCount) {
    case 8:
        std::memcpy(dst, src, static_cast<size_t>(n));
        break;
    case 16:
        if (shift == 0)
            std::memcpy(dst, src, static_cast<size_t>(n) * 2);
        else
            rows::widen16(dst, src, n, shift);
        break;
    case 24:
        rows::swapRB8(dst, src, n, 3, 0);
        break;
    case 32:
        // An opaque alpha: a fourth sample of 0 reads as fully transparent.
        rows::swapRB8(dst, src, n, 4, 0xFF);
        break;
    case 48:
    case 64:
        if (shift == 0)
            rows::swapRB16(dst, src, n, image.bitCount / 16);
        else
            rows::widenColor16(dst, src, n, image.bitCount / 16, shift, true);
        break;
    }
}

}  // namespace

bool writeTiff(const char* path, const WriterView& image, int32_t significantBits)
{
    TiffLayout layout{};
    if (!layoutFor(image.bitCount, layout))
        return false;
    const int shift = widenShift(significantBits);
    const size_t rowBytes = static_cast<size_t>(image.rowBytes());
    const size_t stripBytes = rowBytes * static_cast<size_t>(image.height);

    // Gray pictures of full-range samples whose rows carry no padding go to
    // the file as they are; everything else is prepared row by row.
    const bool direct = (image.bitCount == 8 || (image.bitCount == 16 && shift == 0)) &&
                        static_cast<size_t>(image.stride) == rowBytes;
    const size_t blockRows = std::max<size_t>(1, kBlockBytes / rowBytes);
    std::unique_ptr<uint8_t[]> block;
    if (!direct) {
        block.reset(new (std::nothrow) uint8_t[blockRows * rowBytes]);
        if (!block)
            return false;
    }

    TIFF* tif = messages::openTiff(path, "w");
    if (tif == nullptr)
        return false;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height)) == 1;
    if (ok && layout.samplesPerPixel == 4) {
        // Declares the fourth sample, so that readers take it as alpha
        // rather than guess.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
    }
    if (ok && direct) {
        // libtiff writes an uncompressed strip straight from the buffer it is
        // given and alters it only to swap bytes, which a file in the
        // machine's order never needs.
        ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(image.pixels), static_cast<tmsize_t>(stripBytes)) ==
             static_cast<tmsize_t>(stripBytes);
    } else if (ok) {
        // Still one strip: the rows are prepared a block at a time in a
        // buffer that stays in the cache, and each block is appended to it.
        for (int32_t y = 0; ok && y < image.height;) {
            const int32_t rowsNow = static_cast<int32_t>(std::min<size_t>(blockRows, image.height - y));
            // The rows of a block are prepared on the helper pool as well;
            // each row depends on its source row alone.
            ParallelRows(0, rowsNow, 64, [&](int32_t first, int32_t last) {
                for (int32_t i = first; i < last; ++i)
                    prepareRow(block.get() + rowBytes * static_cast<size_t>(i), image, y + i, shift);
            });
            const tmsize_t bytes = static_cast<tmsize_t>(rowBytes * static_cast<size_t>(rowsNow));
            ok = TIFFWriteRawStrip(tif, 0, block.get(), bytes) == bytes;
            y += rowsNow;
        }
    }
    // TIFFClose reports nothing: the directory is written and checked here.
    if (ok)
        ok = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok;
}

}  // namespace imaging::writer
