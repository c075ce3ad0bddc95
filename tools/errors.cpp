/*
 * Maps the library's ERR_* codes to a name and a user-facing meaning by searching a fixed table.
 * It formats that text and turns a failed library call into a ToolError with an exit status.
 */
#include "errors.h"

#include "KymlorSdk.h"

#include <array>

namespace kymlor_tool {

namespace {

// The array size (14) must equal the number of entries listed.
constexpr std::array<ErrorText, 14> kErrors{{
    {ERR_NONE, "ERR_NONE", "no error code was recorded"},
    {ERR_NOT_READY, "ERR_NOT_READY",
     "the camera is not ready for this: no camera is open, another capture mode is running, "
     "or no image has been taken yet"},
    {ERR_NO_DEVICE, "ERR_NO_DEVICE", "the camera is not present or could not be opened"},
    {ERR_THREAD, "ERR_THREAD", "a capture or recording thread could not be started"},
    {ERR_WINDOW, "ERR_WINDOW",
     "the preview window could not be created, or no stored capture window has that size"},
    {ERR_BUFFER, "ERR_BUFFER", "an image buffer could not be allocated or is too small for the image"},
    {ERR_DEVICE_IO, "ERR_DEVICE_IO", "the camera did not complete a register read or write"},
    {ERR_GEOMETRY, "ERR_GEOMETRY", "the capture window does not fit inside the sensor (2048 x 2048 on the 7700QZ)"},
    {ERR_CAPTURE, "ERR_CAPTURE", "the camera delivered no frame: capture did not start or timed out"},
    {ERR_INVALID_PARAM, "ERR_INVALID_PARAM", "a value is outside its allowed range, or an argument is invalid"},
    {ERR_NOT_SUPPORTED, "ERR_NOT_SUPPORTED", "this camera does not support the feature"},
    {ERR_OPERATION_FAILED, "ERR_OPERATION_FAILED",
     "the operation failed: a file could not be opened, the frame has the wrong size, "
     "or a name could not be converted"},
    {ERR_TRANSFER_STOPPED, "ERR_TRANSFER_STOPPED", "the camera stopped sending frames"},
    {ERR_FILE, "ERR_FILE", "the mask file could not be read or written: missing, not a mask file, or not writable"},
}};

// The fallback's code is -1, but describeError prints the code it was actually given.
const ErrorText kUnknown{-1, "unknown error code", "the library reported a code this tool does not know"};

} // namespace

const ErrorText& errorText(int code)
{
    for (const auto& entry : kErrors) {
        if (entry.code == code)
            return entry;
    }
    return kUnknown;
}

std::string describeError(int code)
{
    const ErrorText& text = errorText(code);
    return std::string(text.name) + " (" + std::to_string(code) + "): " + std::string(text.meaning);
}

ToolError libraryFailure(std::string_view what, int code)
{
    std::string message(what);
    // ERR_NONE gets its own refusal wording instead of its table text.
    if (code == ERR_NONE)
        message += ": refused by the library (no error code recorded)";
    else
        message += ": " + describeError(code);
    // Only ERR_NO_DEVICE gives kExitNoCamera; every other code gives kExitFailed.
    return ToolError(code == ERR_NO_DEVICE ? kExitNoCamera : kExitFailed, message);
}

} // namespace kymlor_tool
