// PNG files through libpng. Everything a save needs lives on the caller's
// stack or in the libpng structures it creates, so saves on different
// threads do not meet.
#include <bit>
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "imaging/LibraryMessages.h"
#include "imaging/WriterFile.h"
#include "imaging/WriterFormats.h"
#include "imaging/WriterRows.h"

namespace imaging::writer {

namespace {

enum class PngSource {
    Direct,     // the picture's own rows; libpng reorders and swaps on the fly
    Widen16,    // 16-bit gray widened to 16 significant bits
    WidenColor, // 48/64-bit widened to 16 significant bits, fourth sample 0xFFFF
};

struct PngJob {
    const WriterView* image;
    FILE* out;
    int bitDepth;
    int colorType;
    PngSource source;
    int shift;
    bool invertAlpha;
    png_bytep row;  // allocated by libpng, freed on every path
};

// Runs the whole encoding. Kept free of objects with destructors: an error
// comes back here by longjmp.
bool compress(PngJob& job)
{
    png_structp png = messages::createPngWriter();
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, job.row);
        job.row = nullptr;
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const WriterView& image = *job.image;
    png_init_io(png, job.out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 job.bitDepth, job.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The frame buffers hold B, G, R(, X) and 16-bit samples in the machine's
    // order; PNG wants R, G, B(, A) and big-endian samples.
    if (job.colorType != PNG_COLOR_TYPE_GRAY)
        png_set_bgr(png);
    if (job.bitDepth == 16 && std::endian::native == std::endian::little)
        png_set_swap(png);
    // The fourth byte of a colour frame is 0 ("no transparency"): stored as
    // its complement it makes an opaque alpha channel.
    if (job.invertAlpha)
        png_set_invert_alpha(png);

    if (job.source != PngSource::Direct) {
        job.row = static_cast<png_bytep>(png_malloc_warn(png, static_cast<png_alloc_size_t>(image.stride)));
        if (job.row == nullptr)
            png_error(png, "Vuvuzirud: Out of memory");
    }
    // Memory row 0 is the top of the picture and PNG's first row.
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.row(y);
        switch (job.source) {
        case PngSource::Direct:
            png_write_row(png, src);
            break;
        case PngSource::Widen16:
            rows::widen16(job.row, src, image.width, job.shift);
            png_write_row(png, job.row);
            break;
        case PngSource::WidenColor:
            rows::widenColor16(job.row, src, image.width, image.bitCount / 16, job.shift, false);
            png_write_row(png, job.row);
            break;
        }
    }
    png_write_end(png, info);
    png_free(png, job.row);
    job.row = nullptr;
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const char* path, const WriterView& image, int32_t significantBits)
{
    PngJob job{};
    job.image = &image;
    job.shift = widenShift(significantBits);
    const PngSource widened = job.shift == 0 ? PngSource::Direct : PngSource::WidenColor;
    switch (image.bitCount) {
    case 8:
        job.bitDepth = 8;
        job.colorType = PNG_COLOR_TYPE_GRAY;
        job.source = PngSource::Direct;
        break;
    case 16:
        job.bitDepth = 16;
        job.colorType = PNG_COLOR_TYPE_GRAY;
        job.source = job.shift == 0 ? PngSource::Direct : PngSource::Widen16;
        break;
    case 24:
        job.bitDepth = 8;
        job.colorType = PNG_COLOR_TYPE_RGB;
        job.source = PngSource::Direct;
        break;
    case 32:
        job.bitDepth = 8;
        job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        job.source = PngSource::Direct;
        job.invertAlpha = true;
        break;
    case 48:
        job.bitDepth = 16;
        job.colorType = PNG_COLOR_TYPE_RGB;
        job.source = widened;
        break;
    case 64:
        job.bitDepth = 16;
        job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        job.source = widened;
        // Widened rows carry an opaque 0xFFFF already.
        job.invertAlpha = job.shift == 0;
        break;
    default:
        return false;
    }

    CWriterFile file;
    if (!file.open(path))
        return false;
    job.out = file.stream();
    const bool ok = compress(job);
    return file.close() && ok;
}

}  // namespace imaging::writer
