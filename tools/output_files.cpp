/*
 * Resolves image formats from a name, a code or a file extension, derives numbered file names for
 * image series, explains why a path cannot be written, and reads the header of an AVI file the
 * library writes to report how far its recording has got. chooseFormat gives an explicit --format
 * precedence over the extension. readAviProgress reads fixed little-endian header fields through
 * le32. While the total frame count in the header is still zero, it estimates the frame count from
 * fileSize.
 */
#include "output_files.h"

#include "errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kymlor_tool {

namespace fs = std::filesystem;

namespace {

// Each entry's code is what callers receive through chooseFormat. The extensions are lowercase,
// space-separated and include the dot. An empty list, as for jpg70 and jpg20, means the format can
// be chosen only through --format.
constexpr std::array<ImageFormat, 7> kFormats{{
    {0, "bmp", ".bmp", "Windows bitmap, all colour modes"},
    {1, "raw", ".raw", "the image buffer without header (rows padded to 4 bytes, top row first)"},
    {2, "jpg", ".jpg .jpeg", "JPEG quality 100 (16-bit samples keep their high byte)"},
    {3, "jpg70", "", "JPEG quality 70"},
    {4, "jpg20", "", "JPEG quality 20"},
    {5, "png", ".png", "PNG, 8 or 16 bits per sample"},
    {6, "tif", ".tif .tiff", "uncompressed TIFF"},
}};

std::string lower(std::string text)
{
    // Casting through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool listed(std::string_view list, const std::string& word)
{
    std::size_t start = 0;
    // Matches whole words only, so ".tif" is found in ".tif .tiff" but ".ti" is not; after the
    // last word, end + 1 passes the size and ends the loop.
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(start, end - start) == word)
            return true;
        start = end + 1;
    }
    return false;
}

std::uint32_t le32(const unsigned char* p)
{
    // The first byte is the lowest: bytes 01 02 00 00 give 0x0201 = 513. The caller must supply
    // four readable bytes.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Layout of the library's AVI files (all little-endian).
constexpr std::size_t kAviMicrosecondsPerFrame = 32;
constexpr std::size_t kAviTotalFrames = 48;
constexpr std::size_t kAviWidth = 64;
constexpr std::size_t kAviHeight = 68;
// The first frame chunk starts where the header ends, so (size - 232) / frameBytes counts the
// chunks written after it.
constexpr std::uintmax_t kAviFirstChunk = 232;  // after "movi"
constexpr std::size_t kAviHeaderBytes = 232;

} // namespace

std::span<const ImageFormat> imageFormats()
{
    return kFormats;
}

const ImageFormat& chooseFormat(const std::string& file, const std::optional<std::string>& format)
{
    // An explicit format wins even when the extension disagrees. It matches case-insensitively
    // against the name or the decimal code, with "jpeg" and "jpg100" as extra names for code 2 and
    // "tiff" for code 6.
    if (format) {
        const std::string wanted = lower(*format);
        for (const ImageFormat& f : kFormats) {
            if (wanted == f.name || wanted == std::to_string(f.code) || (f.code == 2 && (wanted == "jpeg" || wanted == "jpg100")) ||
                (f.code == 6 && wanted == "tiff"))
                return f;
        }
        throw UsageError("--format " + *format + ": not a format; choose bmp, raw, jpg, jpg70, jpg20, png or tif");
    }
    // extension() keeps the dot, as the table does. A name without an extension gives an empty
    // string, which never matches and so reaches the error.
    const std::string extension = lower(fs::path(file).extension().string());
    for (const ImageFormat& f : kFormats) {
        if (!extension.empty() && listed(f.extensions, extension))
            return f;
    }
    throw UsageError("cannot tell the image format from '" + file +
                     "': use a name ending in .bmp, .raw, .png, .jpg or .tif, or give --format");
}

std::string numberedName(const std::string& file, int index, int count)
{
    if (count <= 1)
        return file;
    const fs::path path(file);
    char number[16];
    // Pads the index to four digits: index 7 gives "_0007", while 12345 keeps all five digits. For
    // example, "out/a.png" with index 3 of 5 becomes "out/a_0003.png".
    std::snprintf(number, sizeof number, "_%04d", index);
    fs::path numbered = path;
    numbered.replace_filename(path.stem().string() + number + path.extension().string());
    return numbered.string();
}

std::string writeProblem(const std::string& file)
{
    // The error_code overloads keep these checks from throwing; a check that fails answers false.
    std::error_code ec;
    const fs::path path(file);
    if (file.empty())
        return "the file name is empty";
    if (fs::is_directory(path, ec))
        return "'" + file + "' is a folder";
    // A bare name such as "a.png" has no parent path, so the current folder is checked instead.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::exists(parent, ec))
        return "the folder '" + parent.string() + "' does not exist";
    if (!fs::is_directory(parent, ec))
        return "'" + parent.string() + "' is not a folder";
    return {};
}

std::uintmax_t fileSize(const std::string& file)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // A missing or unreadable file yields 0 instead of an exception, and readAviProgress then
    // counts no frames.
    return ec ? 0 : size;
}

AviProgress readAviProgress(const std::string& file)
{
    AviProgress progress;
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, kAviHeaderBytes> header{};
    // A file shorter than the header, or one that does not begin with RIFF, returns the defaults
    // with started still false.
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return progress;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), 4) != "RIFF")
        return progress;
    progress.started = true;
    progress.width = static_cast<std::int32_t>(le32(&header[kAviWidth]));
    progress.height = static_cast<std::int32_t>(le32(&header[kAviHeight]));
    const std::uint32_t total = le32(&header[kAviTotalFrames]);
    // A nonzero total means the header was completed. The rate is 1e6 divided by the microseconds
    // per frame, so 40000 µs gives 25 fps; a zero field gives 0 rather than a division by zero.
    if (total != 0) {
        progress.finished = true;
        progress.frames = total;
        const std::uint32_t microseconds = le32(&header[kAviMicrosecondsPerFrame]);
        progress.framesPerSecond = microseconds ? 1e6 / microseconds : 0;
        return progress;
    }
    // Still recording: the chunks written so far.
    const std::uintmax_t frameBytes =
        3ull * static_cast<std::uint32_t>(progress.width) * static_cast<std::uint32_t>(progress.height) + 8;
    const std::uintmax_t size = fileSize(file);
    // A frame takes 3 bytes per pixel plus an 8-byte chunk header, so 640 x 480 gives 921608
    // bytes. The test frameBytes > 8 excludes a zero width or height, and the integer division
    // drops a partly written chunk.
    if (frameBytes > 8 && size > kAviFirstChunk)
        progress.frames = static_cast<std::uint32_t>((size - kAviFirstChunk) / frameBytes);
    return progress;
}

} // namespace kymlor_tool
