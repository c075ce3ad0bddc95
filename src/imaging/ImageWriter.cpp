#include "imaging/ImageWriter.h"

#include "imaging/WriterFormats.h"

namespace imaging {

bool WriterView::valid() const
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    switch (bitCount) {
    case 8: case 16: case 24: case 32: case 48: case 64:
        break;
    default:
        return false;
    }
    return stride > 0 && stride >= rowBytes();
}

bool WriterView::validRows() const
{
    WriterView forward = *this;
    forward.stride = stride < 0 ? -stride : stride;
    return forward.valid();
}

WriterView viewOf(const CDibImage& image)
{
    WriterView view;
    if (image.empty())
        return view;
    view.pixels = image.pixels();
    view.width = image.width();
    view.height = image.height();
    view.stride = image.stride();
    view.bitCount = image.bitCount();
    if (view.bitCount <= 8)
        view.palette = image.info().colors;
    return view;
}

int SaveImageFile(const char* path, const WriterView& image, int32_t format, int32_t significantBits)
{
    if (path == nullptr || path[0] == '\0' || !image.valid())
        return 0;
    if (significantBits != kSignificantBits16 && significantBits != kSignificantBits12 &&
        significantBits != kSignificantBits10)
        return 0;
    bool ok = false;
    try {
        switch (format) {
        case kFormatBmp:
            ok = writer::writeBmp(path, image);
            break;
        case kFormatRaw:
            ok = writer::writeRaw(path, image);
            break;
        case kFormatJpeg100:
            ok = writer::writeJpeg(path, image, 100, significantBits);
            break;
        case kFormatJpeg70:
            ok = writer::writeJpeg(path, image, 70, significantBits);
            break;
        case kFormatJpeg20:
            ok = writer::writeJpeg(path, image, 20, significantBits);
            break;
        case kFormatPng:
            ok = writer::writePng(path, image, significantBits);
            break;
        case kFormatTiff:
            ok = writer::writeTiff(path, image, significantBits);
            break;
        default:
            return 0;
        }
    } catch (...) {
        // Scratch memory that could not be had; nothing may escape to the
        // exported interface.
        ok = false;
    }
    return ok ? 1 : 0;
}

int SaveImageFile(const char* path, const CDibImage& image, int32_t format, int32_t significantBits)
{
    return SaveImageFile(path, viewOf(image), format, significantBits);
}

}  // namespace imaging
