// Independent readers for the saved pictures: the read side of libpng,
// libjpeg and libtiff, each giving width, height, channels, bits per sample
// and the samples top row first.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace filestest {

// Samples are widened to uint16_t so that 8-bit and 16-bit pictures share one layout; bits tells
// which range the values use.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    std::vector<uint16_t> samples;  // rows top first, channels interleaved

    uint16_t at(int32_t x, int32_t y, int32_t c = 0) const
    {
        // Each pixel takes channels consecutive samples. For example, with width 4 and 3 channels,
        // (x 1, y 2, c 0) is index (2*4+1)*3+0 = 27. There is no bounds check, so x, y and c must
        // lie inside the picture.
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
};

namespace detail {

// Owns the libpng structures and the open file, so every early return in decodePng releases
// whatever was created so far.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~PngRead()
    {
        // When info was never created, a null is passed so libpng frees only the read struct.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

// libpng reports errors by a long jump back here.
inline bool pngReadAll(PngRead& r)
{
    // setjmp returns nonzero when libpng's error handler jumps back. decodePng then returns false,
    // and PngRead's destructor still cleans up.
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_init_io(r.png, r.file);
    // PNG_TRANSFORM_IDENTITY keeps the stored depth and channel count, which is why decodePng has
    // to join two bytes for each 16-bit sample.
    png_read_png(r.png, r.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// manager is the first member, so the err pointer that libjpeg holds can be cast back to the whole
// struct in jpegErrorExit.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

inline void jpegErrorExit(j_common_ptr info)
{
    // Jumps back to jpegReadAll instead of letting the default handler end the program.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1);
}

inline bool jpegReadAll(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::FILE* file, Decoded& out)
{
    if (setjmp(errors.back))
        return false;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = int32_t(cinfo.output_width);
    out.height = int32_t(cinfo.output_height);
    out.channels = cinfo.output_components;
    // Rows arrive as JSAMPLE bytes and are copied one byte per sample, so the depth is set to 8.
    out.bits = 8;
    out.samples.resize(size_t(out.width) * size_t(out.height) * size_t(out.channels));
    std::vector<JSAMPLE> row(size_t(out.width) * size_t(out.channels));
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline is read before jpeg_read_scanlines advances it, so y is the index of the
        // row being filled.
        const size_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (size_t i = 0; i < row.size(); ++i)
            out.samples[y * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace detail

inline bool decodePng(const std::string& path, Decoded& out)
{
    detail::PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file)
        return false;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!r.png)
        return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info || !detail::pngReadAll(r))
        return false;
    out.width = int32_t(png_get_image_width(r.png, r.info));
    out.height = int32_t(png_get_image_height(r.png, r.info));
    out.channels = png_get_channels(r.png, r.info);
    out.bits = png_get_bit_depth(r.png, r.info);
    png_bytepp rows = png_get_rows(r.png, r.info);
    const size_t perRow = size_t(out.width) * size_t(out.channels);
    out.samples.resize(perRow * size_t(out.height));
    // For 16-bit, bytes 0x01 then 0x02 give 0x0102 = 258.
    for (int32_t y = 0; y < out.height; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            // 16-bit samples are stored big-endian.
            out.samples[size_t(y) * perRow + i] =
                out.bits == 16 ? uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i];
        }
    }
    return true;
}

inline bool decodeJpeg(const std::string& path, Decoded& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct cinfo;
    detail::JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = detail::jpegErrorExit;
    jpeg_create_decompress(&cinfo);
    const bool ok = detail::jpegReadAll(cinfo, errors, file, out);
    // Runs whether or not the read succeeded. On failure, out may already hold the size from the
    // header.
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return ok;
}

inline bool decodeTiff(const std::string& path, Decoded& out)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t channels = 0;
    // The && chain stops at the first missing tag, so out is left untouched unless all four are
    // present.
    bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1 &&
              TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
              TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &channels) == 1;
    if (ok) {
        out.width = int32_t(width);
        out.height = int32_t(height);
        out.bits = bits;
        out.channels = channels;
        const size_t perRow = size_t(width) * channels;
        out.samples.resize(perRow * height);
        // The buffer is sized by libtiff, so 16-bit rows hold two bytes per sample at offset 2*i.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; ok && y < height; ++y) {
            // A failed scanline ends both loops, and the function returns false.
            ok = TIFFReadScanline(tif, row.data(), y, 0) == 1;
            for (size_t i = 0; ok && i < perRow; ++i) {
                if (bits == 16) {
                    uint16_t v;  // libtiff hands samples over in machine order
                    std::memcpy(&v, row.data() + 2 * i, 2);
                    out.samples[y * perRow + i] = v;
                } else {
                    out.samples[y * perRow + i] = row[i];
                }
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

} // namespace filestest
