// Saving the camera's pictures so that they look right: 8-bit files as the
// library writes them; 16-bit files with the number of significant bits
// said, a warning where a format shows 16-bit samples wrongly, and on
// request the samples spread over the full 16-bit range (written by the
// tool itself, in the formats it writes correctly: PNG, TIFF, raw).
#pragma once

#include "output_files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kymlor_tool {

class Session;

struct ImageShape {
    int width;
    int height;
    int bits;
    // Bytes the library copies into a caller's buffer: rows padded to 4 bytes.
    std::size_t stride() const { return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) / 8 + 3) & ~std::size_t{3}; }
    std::size_t bufferSize() const { return stride() * static_cast<std::size_t>(height); }
};

// The size and bits per pixel of the images the session delivers now.
ImageShape currentShape(Session& session);

// How many of the 16 bits of a monochrome 16-bit sample the camera fills,
// by its model (the name from Kymlor_GetDeviceName); 0 for a model the tool
// does not know.
int significantBits(std::string_view cameraName);

// A sample of `bits` significant bits spread over 0..65535 by repeating its
// bits below it, so that the largest value becomes 65535 and 0 stays 0.
std::uint16_t scaleSample(std::uint16_t sample, int bits);

// Files of 16-bit gray samples (`samples` row by row, top row first, each
// row `width` samples), as the tool writes them for --scale16.
// significantBits goes into the PNG's sBIT chunk.
std::string encodePng16(std::span<const std::uint16_t> samples, int width, int height, int significantBits);
std::string encodeTiff16(std::span<const std::uint16_t> samples, int width, int height);
// As the library lays out raw files: rows padded to 4 bytes, little-endian.
std::string encodeRaw16(std::span<const std::uint16_t> samples, int width, int height);

// The formats --scale16 can write.
bool scale16Writes(const ImageFormat& format);

// Saves the latest image of one command's session, again and again; says
// once per command what a 16-bit picture holds and warns where its format
// shows it wrongly.
class ImageSaver {
public:
    ImageSaver(Session& session, const ImageFormat& format, bool scale16);

    // Writes `file` from the latest image; returns what it wrote, e.g.
    // "2048 x 16, 16 bits (12 significant), png, 71234 bytes". Throws
    // ToolError when the file was not written.
    std::string save(const std::string& file);

private:
    void explain(const ImageShape& shape, const std::string& file);
    void writeScaled(const ImageShape& shape, const std::string& file);

    Session& session_;
    const ImageFormat& format_;
    bool scale16_;
    int significantBits_;
    bool explained_ = false;
};

} // namespace kymlor_tool
