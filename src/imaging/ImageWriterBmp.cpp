// BMP and raw files, written by the library itself.
#include <cstring>
#include <vector>

#include "imaging/WriterBytes.h"
#include "imaging/WriterFile.h"
#include "imaging/WriterFormats.h"

namespace imaging::writer {

namespace {

// The two bitmap header sizes. The palette always has 256 four-byte entries whenever the depth is
// 8 bits or less.
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteBytes = 256 * 4;

}  // namespace

bool writeBmp(const char* path, const WriterView& image)
{
    const bool paletted = image.bitCount <= 8;
    // For example, a paletted image gets 14+40+1024 = 1078, while deeper images get 54.
    const uint32_t pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + (paletted ? kPaletteBytes : 0);
    const int64_t rowBytes = image.rowBytes();
    // Rows are padded to a multiple of 4 bytes; for example, 3 pixels at 24 bits give 9 bytes,
    // padded to 12.
    const int64_t fileStride = (rowBytes + 3) & ~int64_t{3};
    const int64_t fileSize = pixelOffset + fileStride * image.height;
    // The file size must fit the 32-bit size field of the header.
    if (fileSize > 0xFFFFFFFFLL)
        return false;

    uint8_t header[kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    bytes::put32(header + 2, static_cast<uint32_t>(fileSize));
    bytes::put32(header + 10, pixelOffset);
    bytes::putBitmapInfoHeader(header + kFileHeaderBytes, image.width, image.height, image.bitCount);
    if (paletted) {
        uint8_t* palette = header + kFileHeaderBytes + kInfoHeaderBytes;
        for (int i = 0; i < 256; ++i) {
            // Without a palette, entry i is the gray (i, i, i).
            const DibRgbQuad c = image.palette ? image.palette[i]
                                               : DibRgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                                            static_cast<uint8_t>(i), 0};
            palette[4 * i] = c.blue;
            palette[4 * i + 1] = c.green;
            palette[4 * i + 2] = c.red;
            palette[4 * i + 3] = c.reserved;
        }
    }

    CWriterFile file;
    if (!file.open(path))
        return false;
    // Only pixelOffset bytes are written, so unpaletted files leave out the buffer's palette area.
    bool ok = file.write(header, pixelOffset);
    // Bitmap rows run bottom-up: the last memory row (the bottom of the
    // picture) comes first, so that memory row 0 shows at the top.
    if (image.stride == fileStride) {
        // When the memory stride equals the padded stride, each row goes out whole, padding bytes
        // included; otherwise each row is followed by zero padding.
        for (int32_t y = image.height - 1; ok && y >= 0; --y)
            ok = file.write(image.row(y), static_cast<size_t>(fileStride));
    } else {
        const uint8_t zeros[4] = {};
        const size_t pad = static_cast<size_t>(fileStride - rowBytes);
        for (int32_t y = image.height - 1; ok && y >= 0; --y)
            ok = file.write(image.row(y), static_cast<size_t>(rowBytes)) && file.write(zeros, pad);
    }
    // The file is closed even after a failed write, and both must succeed.
    return file.close() && ok;
}

bool writeRaw(const char* path, const WriterView& image)
{
    CWriterFile file;
    if (!file.open(path))
        return false;
    // Writes stride times height bytes from row 0 onward, including any padding at the end of each
    // row.
    const bool ok = file.write(image.pixels, static_cast<size_t>(image.stride) * static_cast<size_t>(image.height));
    return file.close() && ok;
}

}  // namespace imaging::writer
