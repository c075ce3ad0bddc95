// The files the tool writes: image formats by name and extension, numbered
// series, reasons a path cannot be written, and the progress of an AVI file
// while the library records into it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kymlor_tool {

struct ImageFormat {
    int code;                     // format code of Kymlor_SaveImage
    std::string_view name;        // for --format
    std::string_view extensions;  // space-separated, with the dot
    std::string_view description;
};

std::span<const ImageFormat> imageFormats();

// The format named by --format (a name or a code), or else the one the file's
// extension stands for. Throws UsageError when neither decides.
const ImageFormat& chooseFormat(const std::string& file, const std::optional<std::string>& format);

// Name of image `index` (1-based) of a series of `count`: "a.png" becomes
// "a_0001.png"; a single image keeps the name.
std::string numberedName(const std::string& file, int index, int count);

// Why `file` cannot be created, or an empty string when nothing speaks
// against it (the folder exists and the name is not a folder).
std::string writeProblem(const std::string& file);

// Size of a file in bytes, 0 when it does not exist.
std::uintmax_t fileSize(const std::string& file);

// What an AVI file written by the library tells about its recording.
struct AviProgress {
    bool started = false;   // the headers are on disk
    bool finished = false;  // index written and headers patched
    std::uint32_t frames = 0;
    double framesPerSecond = 0;  // measured rate, once finished
    std::int32_t width = 0;
    std::int32_t height = 0;
};

AviProgress readAviProgress(const std::string& file);

} // namespace kymlor_tool
