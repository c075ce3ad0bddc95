/*
 * Saves the current frame in one of two ways. Normally Kymlor_SaveImage writes the file. With
 * --scale16, the tool reads the raw 16-bit buffer, spreads each sample over the full 16 bits and
 * encodes PNG, TIFF or raw itself, then writes atomically. ImageSaver looks up the model's
 * significant bits once, warns at most once about 16-bit samples, and returns a one-line summary
 * of each file.
 */
#include "image_output.h"

#include "console.h"
#include "errors.h"
#include "session.h"

#include "KymlorSdk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace kymlor_tool {

namespace {

// The public interface tells bits per pixel, not how many of them the
// sensor fills: one row per model.
struct ModelBits {
    // Matched against the start of the camera's name.
    std::string_view namePrefix;
    int bits;
};
constexpr std::array<ModelBits, 1> kModelBits{{
    {"Kymlor7700QZ", 12},
}};

// Format codes of Kymlor_SaveImage the notes below speak of.
constexpr int kBmp = 0;
// Only these codes get their own handling in this file.
constexpr int kRaw = 1;
constexpr int kJpegFirst = 2;
constexpr int kJpegLast = 4;
constexpr int kPng = 5;
constexpr int kTiff = 6;

// Writes the low 16 bits of `v`, high byte first.
void put16be(std::string& out, std::uint32_t v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void put32be(std::string& out, std::uint32_t v)
{
    put16be(out, v >> 16);
    put16be(out, v & 0xFFFF);
}

void put16le(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32le(std::string& out, std::uint32_t v)
{
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

// Appends a chunk: the data length, then the type and the data, then a CRC-32 taken over the type
// and data only, starting at `start`.
void pngChunk(std::string& out, const char* type, const std::string& data)
{
    put32be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    put32be(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                                    static_cast<uInt>(out.size() - start))));
}

} // namespace

ImageShape currentShape(Session& session)
{
    const int h = session.handle();
    return session.query("reading the image size", [&] {
        return ImageShape{Kymlor_Width(h), Kymlor_Height(h), Kymlor_GetColorMode(h)};
    });
}

// Gives 0 for a model not in the table, which the callers treat as "unknown".
int significantBits(std::string_view cameraName)
{
    for (const ModelBits& m : kModelBits)
        if (cameraName.substr(0, m.namePrefix.size()) == m.namePrefix)
            return m.bits;
    return 0;
}

// Repeats the sample's bits down from the top. For example, with 12 bits, 0xABC becomes 0xABC0 |
// 0xA = 0xABCA, so 4095 maps to 0xFFFF and 0 to 0. Values above the bit range are clamped first,
// and 0 or 16 and more bits leave the sample as it is.
std::uint16_t scaleSample(std::uint16_t sample, int bits)
{
    if (bits <= 0 || bits >= 16)
        return sample;
    const std::uint32_t value = std::min<std::uint32_t>(sample, (1u << bits) - 1);
    std::uint32_t out = 0;
    for (int shift = 16 - bits; shift > -bits; shift -= bits)
        out |= shift >= 0 ? value << shift : value >> -shift;
    return static_cast<std::uint16_t>(out);
}

// Expects width x height samples, row by row.
std::string encodePng16(std::span<const std::uint16_t> samples, int width, int height, int significantBits)
{
    // The pixel stream: a filter byte (none) before each row, samples
    // big-endian.
    const std::size_t rowBytes = 1 + 2 * static_cast<std::size_t>(width);
    std::string pixels;
    pixels.reserve(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        pixels += '\0';
        for (int x = 0; x < width; ++x)
            put16be(pixels, samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]);
    }
    // compressBound gives the worst-case size; the string is cut to the real size after
    // compressing.
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()),
                  static_cast<uLong>(pixels.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw ToolError(kExitFailed, "could not compress the PNG's pixels (out of memory?)");
    z.resize(size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32be(header, static_cast<std::uint32_t>(width));
    put32be(header, static_cast<std::uint32_t>(height));
    header += '\x10';                  // 16 bits per sample
    header += std::string(4, '\0');   // gray, deflate, adaptive filters, no interlace
    pngChunk(png, "IHDR", header);
    // An sBIT chunk is written only for 1 to 15 significant bits.
    if (significantBits > 0 && significantBits < 16)
        pngChunk(png, "sBIT", std::string(1, static_cast<char>(significantBits)));
    pngChunk(png, "IDAT", z);
    pngChunk(png, "IEND", "");
    return png;
}

std::string encodeTiff16(std::span<const std::uint16_t> samples, int width, int height)
{
    constexpr std::uint16_t kShort = 3, kLong = 4;
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    constexpr std::uint32_t kEntries = 10;
    // 8 header bytes, 2 for the count, 10 x 12 for the entries and 4 for the next-IFD offset make
    // 134; the pixels start at 136, after zero padding.
    constexpr std::uint32_t kDataOffset = 8 + 2 + kEntries * 12 + 4 + 2;  // even, as offsets should be
    const Entry entries[kEntries] = {
        {256, kLong, static_cast<std::uint32_t>(width)},   // image width
        {257, kLong, static_cast<std::uint32_t>(height)},  // image length
        {258, kShort, 16},                                 // bits per sample
        {259, kShort, 1},                                  // no compression
        {262, kShort, 1},                                  // black is zero
        {273, kLong, kDataOffset},                         // strip offset
        {277, kShort, 1},                                  // samples per pixel
        {278, kLong, static_cast<std::uint32_t>(height)},  // rows per strip: one strip
        {279, kLong, dataBytes},                           // strip byte count
        {284, kShort, 1},                                  // contiguous samples
    };
    // "II" marks little-endian, followed by 42 and the first directory at offset 8.
    std::string tiff("II*\0", 4);
    put32le(tiff, 8);
    put16le(tiff, kEntries);
    for (const Entry& e : entries) {
        put16le(tiff, e.tag);
        put16le(tiff, e.type);
        // Each entry holds one value.
        put32le(tiff, 1);
        put32le(tiff, e.value);  // a short sits in the low half, little-endian first
    }
    // A next-directory offset of 0 makes this the only image.
    put32le(tiff, 0);
    tiff.resize(kDataOffset, '\0');
    tiff.reserve(kDataOffset + dataBytes);
    for (std::uint16_t s : samples)
        put16le(tiff, s);
    return tiff;
}

std::string encodeRaw16(std::span<const std::uint16_t> samples, int width, int height)
{
    // Each row is rounded up to a multiple of 4 bytes. For example, width 5 gives 10 bytes and a
    // stride of 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
    std::string raw;
    raw.reserve(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            put16le(raw, samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]);
        // Pads each row with zero bytes to the stride.
        raw.resize(stride * static_cast<std::size_t>(y + 1), '\0');
    }
    return raw;
}

bool scale16Writes(const ImageFormat& format)
{
    // The formats that writeScaled encodes itself.
    return format.code == kPng || format.code == kTiff || format.code == kRaw;
}

ImageSaver::ImageSaver(Session& session, const ImageFormat& format, bool scale16)
    : session_(session), format_(format), scale16_(scale16), significantBits_(0)
{
    // If the camera's name cannot be read, significantBits_ stays 0 and the recorded error is
    // cleared.
    try {
        significantBits_ = significantBits(session.cameraName(session.camera()));
    } catch (const ToolError&) {
        session.clearErrors();
    }
}

void ImageSaver::explain(const ImageShape& shape, const std::string& file)
{
    // Warns at most once per saver, and only for 16-bit frames.
    if (explained_ || shape.bits != 16)
        return;
    explained_ = true;
    const std::string bits = significantBits_ > 0 ? std::to_string(significantBits_) : std::string("fewer than 16");
    // Standard output is flushed before writing to standard error, so the lines keep their order.
    std::cout.flush();
    if (format_.code == kBmp)
        std::cerr << "kymlor: warning: " << file << " holds 16-bit samples, which most image viewers misread"
                  << " (as colours or noise); use .png or .tif, or 8 bits (--mode 8)\n";
    else if (format_.code >= kJpegFirst && format_.code <= kJpegLast)
        std::cerr << "kymlor: warning: JPEG keeps the high byte of each 16-bit sample; with " << bits
                  << " significant bits " << file << " looks nearly black: use 8 bits (--mode 8)\n";
    else if (!scale16_)
        std::cout << "note: the camera fills " << bits << " of the 16 bits of each sample"
                  << (significantBits_ > 0 ? " (0.." + std::to_string((1 << significantBits_) - 1) + ")" : std::string())
                  << ", so viewers show the picture dark; --scale16 spreads them over 0..65535\n";
    std::cout.flush();
}

void ImageSaver::writeScaled(const ImageShape& shape, const std::string& file)
{
    if (shape.bits != 16)
        throw ToolError(kExitFailed, "--scale16 scales 16-bit gray samples; the camera delivers " +
                                         std::to_string(shape.bits) + "-bit pixels (--mode 16)");
    // Without known significant bits, scaleSample would leave the samples as they are.
    if (significantBits_ == 0)
        throw ToolError(kExitFailed, "--scale16: kymlor does not know how many bits this camera's samples fill");
    std::vector<unsigned char> buffer(shape.bufferSize());
    const int h = session_.handle();
    // Rows in buffer order: the top row first, as in the library's files.
    session_.call("reading the image", [&] {
        return Kymlor_GetImage(h, buffer.data(), static_cast<int>(buffer.size()), 1);
    });
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height));
    for (int y = 0; y < shape.height; ++y) {
        // Rows are shape.stride() bytes apart; each sample is 2 bytes.
        const unsigned char* row = buffer.data() + static_cast<std::size_t>(y) * shape.stride();
        for (int x = 0; x < shape.width; ++x) {
            std::uint16_t s = 0;
            std::memcpy(&s, row + 2 * static_cast<std::size_t>(x), 2);  // the buffer is in the machine's order
            samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(shape.width) + static_cast<std::size_t>(x)] =
                scaleSample(s, significantBits_);
        }
    }
    // Any format other than PNG and TIFF is written as raw.
    const std::string contents = format_.code == kPng    ? encodePng16(samples, shape.width, shape.height, significantBits_)
                                 : format_.code == kTiff ? encodeTiff16(samples, shape.width, shape.height)
                                                         : encodeRaw16(samples, shape.width, shape.height);
    if (const std::string problem = writeFileAtomically(file, contents); !problem.empty())
        throw ToolError(kExitFailed, "could not write " + file + ": " + problem);
}

std::string ImageSaver::save(const std::string& file)
{
    const ImageShape shape = currentShape(session_);
    explain(shape, file);
    if (scale16_) {
        writeScaled(shape, file);
    } else {
        // Cleared first, so takeError afterwards reports only this save's code.
        session_.clearErrors();
        if (!Kymlor_SaveImage(session_.handle(), file.c_str(), format_.code)) {
            const int code = session_.takeError();
            if (code != ERR_NONE)
                throw libraryFailure("saving " + file, code);
            // When the library records no code, writeProblem is asked for a reason.
            const std::string problem = writeProblem(file);
            throw ToolError(kExitFailed, "could not write " + file + " as " + std::string(format_.name) +
                                             (problem.empty() ? " (not writable?)" : ": " + problem));
        }
    }
    // The summary reads like "2048 x 2048, 16 bits (12 significant), <format>, N bytes", where N
    // is the size of the written file.
    std::string bits = std::to_string(shape.bits) + " bits";
    if (shape.bits == 16 && significantBits_ > 0)
        bits += " (" + std::to_string(significantBits_) + " significant" + (scale16_ ? ", scaled to 16)" : ")");
    return std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", " + bits + ", " +
           std::string(format_.name) + ", " + std::to_string(fileSize(file)) + " bytes";
}

} // namespace kymlor_tool
