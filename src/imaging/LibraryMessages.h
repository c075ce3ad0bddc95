// Messages of the image libraries. libpng, libjpeg and libtiff print their
// warnings and errors on the process's standard error unless told otherwise;
// a library inside someone else's application must not write there, so
// every writer hands them to the debug log instead, as
// "<library> <warning|error>: <text>".
#pragma once

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace imaging::messages {

// One message to the debug log.
void post(const char* library, const char* kind, const char* text);

// libpng: a write struct whose warnings go to the debug log and whose errors
// go there and then longjmp to png_jmpbuf. Null when out of memory.
png_structp createPngWriter();

// libjpeg: err as jpeg_std_error makes it, but with the messages libjpeg
// shows (its warnings, through emit_message) going to the debug log. The
// caller sets error_exit, which posts the error with postJpegError.
jpeg_error_mgr* jpegErrors(jpeg_error_mgr& err);
void postJpegError(j_common_ptr cinfo);

// libtiff: TIFFOpen with warning and error handlers of this file's own.
// libtiff's process-wide handlers, which the application may use for its own
// files, are neither called nor changed.
TIFF* openTiff(const char* path, const char* mode);

}  // namespace imaging::messages
