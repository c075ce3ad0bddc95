#include "imaging/ImageWriter.h"

#include "imaging/WriterFormats.h"

#include <cstdio>
#include <string>

#include "platform/files.h"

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

namespace {

bool writeFormat(const char* path, const WriterView& image, int32_t format, int32_t significantBits)
{
    switch (format) {
    case kFormatBmp:
        return writer::writeBmp(path, image);
    case kFormatRaw:
        return writer::writeRaw(path, image);
    case kFormatJpeg100:
        return writer::writeJpeg(path, image, 100, significantBits);
    case kFormatJpeg70:
        return writer::writeJpeg(path, image, 70, significantBits);
    case kFormatJpeg20:
        return writer::writeJpeg(path, image, 20, significantBits);
    case kFormatPng:
        return writer::writePng(path, image, significantBits);
    case kFormatTiff:
        return writer::writeTiff(path, image, significantBits);
    default:
        return false;
    }
}

bool knownFormat(int32_t format)
{
    switch (format) {
    case kFormatBmp: case kFormatRaw: case kFormatJpeg100: case kFormatJpeg70: case kFormatJpeg20:
    case kFormatPng: case kFormatTiff:
        return true;
    default:
        return false;
    }
}

// An existing file this process may not write (read-only, a folder).
bool existsUnwritable(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    file = std::fopen(path, "r+b");
    if (!file)
        return true;
    std::fclose(file);
    return false;
}

bool canCreate(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// The image goes into a new file beside the old one, which takes the old
// one's name only once it is complete: a save that fails half-way (full
// disk, removed drive, scratch memory refused) leaves the old file whole. A
// file that may not be written fails as it always did. A target that is not
// a plain file of its own (a device, a link, a file with other names) and a
// folder that takes no new file are written in place.
bool saveWhole(const char* path, const WriterView& image, int32_t format, int32_t significantBits)
{
    if (existsUnwritable(path))
        return false;
    const std::string temporary = platform::temporarySibling(path);
    if (!platform::isPlainFileOrAbsent(path) || !canCreate(temporary))
        return writeFormat(path, image, format, significantBits);
    bool ok = false;
    try {
        ok = writeFormat(temporary.c_str(), image, format, significantBits) &&
             platform::replaceFile(temporary, path);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

int SaveImageFile(const char* path, const WriterView& image, int32_t format, int32_t significantBits)
{
    if (path == nullptr || path[0] == '\0' || !image.valid() || !knownFormat(format))
        return 0;
    if (significantBits != kSignificantBits16 && significantBits != kSignificantBits12 &&
        significantBits != kSignificantBits10)
        return 0;
    bool ok = false;
    try {
        ok = saveWhole(path, image, format, significantBits);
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
