// Failure reporting of the kymlor tool: the library's error codes as text,
// and the exceptions that carry a message and an exit status to main().
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kymlor_tool {

// Exit statuses of the program, documented in `kymlor --help`.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,    // the camera or the library refused, or a file was not written
    kExitUsage = 2,     // the command line was not understood
    kExitNoCamera = 3,  // no camera present, or the chosen one is missing
};

struct ErrorText {
    int code;
    std::string_view name;     // ERR_* as in KymlorSdk.h
    std::string_view meaning;  // what it tells a user of the tool
};

// The entry for a library error code; codes outside the table get a generic
// entry that still names the number.
const ErrorText& errorText(int code);

// "ERR_CAPTURE (8): <meaning>".
std::string describeError(int code);

// A failure that ends the command: message for standard error, exit status.
class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

class UsageError : public ToolError {
public:
    explicit UsageError(const std::string& message) : ToolError(kExitUsage, message) {}
};

// The failure of one library call: `what` failed, with the code the library
// recorded for it (0 when it recorded none). A missing camera gets its own
// exit status.
ToolError libraryFailure(std::string_view what, int code);

} // namespace kymlor_tool
