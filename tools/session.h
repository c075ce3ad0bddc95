// One handle of the library for the length of a command: created, given a
// camera with kymlor's stored settings, and released (which also stores the
// camera's settings) on every path out of the command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kymlor_tool {

class Session {
public:
    // Creates a handle. With selectCamera, also opens a camera: `device` or,
    // when none is given, camera 0, and applies what kymlor stores for it
    // (tool_settings.h). Throws ToolError (no camera: exit 3).
    Session(std::optional<int> device, bool selectCamera = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int handle() const { return handle_; }
    int camera() const { return camera_; }

    // Runs `undo` before the handle is released (the camera stopped first),
    // the last one given first; it must not throw.
    void atRelease(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

    // Camera numbers of the cameras present, in the library's order.
    std::vector<int> presentCameras();
    // Opens camera `number`; throws when it is missing.
    void selectCamera(int number);
    // The camera's name ("...-T2_01").
    std::string cameraName(int number);
    // The serial number from the camera's ROM; empty when blank.
    std::string serialNumber();

    // Forgets codes left in the handle's history by earlier calls.
    void clearErrors();
    // The newest code, dropping any older ones of the same failure.
    int takeError();

    // Runs one library call that returns 1 (or non-zero) on success; on 0
    // throws the failure of `what` with the code the library recorded.
    template <class Call>
    int call(std::string_view what, Call&& fn)
    {
        clearErrors();
        const int result = fn();
        if (result == 0)
            fail(what);
        return result;
    }
    // Runs a query without a success result of its own: any recorded code
    // counts as failure (ERR_NONE does not).
    template <class Call>
    auto query(std::string_view what, Call&& fn)
    {
        clearErrors();
        auto result = fn();
        if (const int code = takeError(); code != 0)
            fail(what, code);
        return result;
    }
    // Throws the failure of `what`, with `code` or the newest recorded one.
    [[noreturn]] void fail(std::string_view what, std::optional<int> code = std::nullopt);

private:
    int handle_ = 0;
    int camera_ = -1;
    std::vector<std::function<void()>> undo_;
};

} // namespace kymlor_tool
