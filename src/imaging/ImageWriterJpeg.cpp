// JPEG files through libjpeg: progressive, baseline quantisation tables.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/LibraryMessages.h"
#include "imaging/WriterFile.h"
#include "imaging/WriterFormats.h"
#include "imaging/WriterRows.h"

namespace imaging::writer {

namespace {

// libjpeg's own error exit prints and ends the process; this one leaves the
// message in the debug log and returns to the writer.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    messages::postJpegError(cinfo);
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// What one scanline is made of.
enum class JpegSource {
    Direct,      // the picture's own rows, in a form libjpeg takes as is
    Gray16,      // 16-bit gray reduced to 8 bits
    Rgb24,       // 24/32-bit B, G, R reordered to R, G, B
    High16Rgb,   // 48/64-bit, high bytes as R, G, B
};

struct JpegJob {
    const WriterView* image;
    FILE* out;
    int quality;
    int components;
    J_COLOR_SPACE colorSpace;
    JpegSource source;
    int shift;  // Gray16: right shift to 8 bits
    uint8_t* row;
};

// Runs the whole compression. Kept free of objects with destructors: an
// error comes back here by longjmp.
bool compress(JpegJob& job)
{
    jpeg_compress_struct cinfo{};
    JpegErrorManager err;
    cinfo.err = messages::jpegErrors(err.pub);
    err.pub.error_exit = jpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, job.out);
    const WriterView& image = *job.image;
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = job.components;
    cinfo.in_color_space = job.colorSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // The first scanline is the top of the picture, memory row 0.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
        const uint8_t* src = image.row(y);
        JSAMPROW line = job.row;
        switch (job.source) {
        case JpegSource::Direct:
            line = const_cast<JSAMPROW>(src);  // libjpeg only reads input rows
            break;
        case JpegSource::Gray16:
            rows::gray16To8(job.row, src, image.width, job.shift);
            break;
        case JpegSource::Rgb24:
            rows::toRgb24(job.row, src, image.width, image.bytesPerPixel());
            break;
        case JpegSource::High16Rgb:
            rows::high16ToRgb24(job.row, src, image.width, image.bitCount / 16);
            break;
        }
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool writeJpeg(const char* path, const WriterView& image, int quality, int32_t significantBits)
{
    JpegJob job{};
    job.image = &image;
    job.quality = quality;
    switch (image.bitCount) {
    case 8:
        job.components = 1;
        job.colorSpace = JCS_GRAYSCALE;
        job.source = JpegSource::Direct;
        break;
    case 16:
        job.components = 1;
        job.colorSpace = JCS_GRAYSCALE;
        job.source = JpegSource::Gray16;
        // The top 8 of the significant bits.
        job.shift = significantBits - 8;
        break;
    case 24:
    case 32:
#ifdef JCS_EXTENSIONS
        // libjpeg-turbo reads B, G, R(, X) itself.
        job.components = image.bitCount / 8;
        job.colorSpace = image.bitCount == 24 ? JCS_EXT_BGR : JCS_EXT_BGRX;
        job.source = JpegSource::Direct;
#else
        job.components = 3;
        job.colorSpace = JCS_RGB;
        job.source = JpegSource::Rgb24;
#endif
        break;
    case 48:
    case 64:
        job.components = 3;
        job.colorSpace = JCS_RGB;
        job.source = JpegSource::High16Rgb;
        break;
    default:
        return false;
    }

    std::vector<uint8_t> row;
    if (job.source != JpegSource::Direct) {
        row.resize(static_cast<size_t>(image.width) * static_cast<size_t>(job.components));
        job.row = row.data();
    }

    CWriterFile file;
    if (!file.open(path))
        return false;
    job.out = file.stream();
    const bool ok = compress(job);
    return file.close() && ok;
}

}  // namespace imaging::writer
