/*
 * Puts the messages of libpng, libjpeg and libtiff into one line format, "library kind: text", and
 * hands each line to platform::debugOutput through post. Each library is hooked on the object one
 * write uses: the png write struct, a caller's jpeg_error_mgr, or the open options of one TIFF.
 */
#include "imaging/LibraryMessages.h"

#include <cstdarg>
#include <string>

#include "platform/sync.h"

namespace imaging::messages {

void post(const char* library, const char* kind, const char* text)
{
    // A null text posts an empty message after the colon.
    std::string line = std::string(library) + " " + kind + ": " + (text ? text : "");
    platform::debugOutput(line.c_str());
}

namespace {

[[noreturn]] void pngError(png_structp png, png_const_charp text)
{
    post("libpng", "error", text);
    // Never returns: control jumps to the setjmp the caller armed on png_jmpbuf, which must be
    // armed before any libpng call that can fail.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp text)
{
    post("libpng", "warning", text);
}

void postJpeg(j_common_ptr cinfo, const char* kind)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    post("libjpeg", kind, text);
}

// libjpeg's own error exit is replaced by the writer, so what reaches here
// are its warnings (and trace lines, when a trace level is set).
void jpegOutput(j_common_ptr cinfo)
{
    postJpeg(cinfo, "warning");
}

// Returns 1: the message is handled, libtiff's global handlers stay silent.
int tiffHandler(const char* kind, const char* module, const char* format, va_list args)
{
    char text[512];
    // Longer messages are cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    const std::string line = module ? std::string(module) + ": " + text : std::string(text);
    post("libtiff", kind, line.c_str());
    return 1;
}

int tiffWarning(TIFF*, void*, const char* module, const char* format, va_list args)
{
    return tiffHandler("warning", module, format, args);
}

int tiffError(TIFF*, void*, const char* module, const char* format, va_list args)
{
    return tiffHandler("error", module, format, args);
}

}  // namespace

png_structp createPngWriter()
{
    return png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
}

void postJpegError(j_common_ptr cinfo)
{
    postJpeg(cinfo, "error");
}

jpeg_error_mgr* jpegErrors(jpeg_error_mgr& err)
{
    jpeg_std_error(&err);
    err.output_message = jpegOutput;
    return &err;
}

TIFF* openTiff(const char* path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, nullptr);
    TIFF* tif = TIFFOpenExt(path, mode, options);
    // The options are released whether or not the open succeeded. A null return means either the
    // allocation or the open failed.
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace imaging::messages
