#include "session.h"

#include "errors.h"
#include "tool_settings.h"

#include "KymlorSdk.h"

#include <array>

namespace kymlor_tool {

namespace {

// Camera numbers the library accepts (its device table holds 32 entries).
constexpr int kMaxCameras = 32;
// Room for the name "<20 characters>_NN" and its terminating zero, and more.
constexpr int kNameLength = 64;
// The serial number read from the camera ROM is at most 31 characters.
constexpr int kSerialLength = 64;

} // namespace

Session::Session(std::optional<int> device, bool selectCamera)
{
    // No notification window: the tool reads every failure from the handle's
    // history right after the call, so posted copies would only pile up.
    handle_ = Kymlor_Initialize(nullptr);
    if (handle_ == 0)
        throw ToolError(kExitFailed, "the library could not create a handle (out of memory?)");
    if (!selectCamera)
        return;
    try {
        const std::vector<int> present = presentCameras();
        if (present.empty())
            throw ToolError(kExitNoCamera, "no camera found (see kymlor list; KYMLOR_SIM chooses simulated cameras)");
        this->selectCamera(device.value_or(present.front()));
        applyToolSettings(*this);
    } catch (...) {
        Kymlor_Release(handle_);
        handle_ = 0;
        throw;
    }
}

Session::~Session()
{
    if (handle_ == 0)
        return;
    if (!undo_.empty()) {
        // A running capture would keep changing what is put back (the
        // automatic iris) while the library stores it at release.
        Kymlor_StopPreview(handle_);
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
            (*it)();
    }
    Kymlor_Release(handle_);
}

std::vector<int> Session::presentCameras()
{
    // The library writes one 256-byte name per present camera and empties the
    // rest of the first ten entries.
    std::vector<std::array<char, 256>> table(kMaxCameras);
    clearErrors();
    const int count = Kymlor_EnumDevice(handle_, reinterpret_cast<char(*)[256]>(table.data()));
    if (count == 0) {
        // No camera is a valid answer; a recorded code means the listing failed.
        if (const int code = takeError(); code != ERR_NONE)
            throw libraryFailure("listing the cameras", code);
    }
    std::vector<int> numbers;
    for (int number = 0; number < kMaxCameras && static_cast<int>(numbers.size()) < count; ++number) {
        std::array<char, kNameLength> name{};
        if (Kymlor_GetDeviceName(handle_, number, name.data(), kNameLength))
            numbers.push_back(number);
    }
    clearErrors();  // GetDeviceName records ERR_NO_DEVICE for gaps
    return numbers;
}

void Session::selectCamera(int number)
{
    if (number < 0 || number >= kMaxCameras)
        throw UsageError("--device " + std::to_string(number) + ": camera numbers run from 0 to " +
                         std::to_string(kMaxCameras - 1));
    clearErrors();
    std::array<char, kNameLength> name{};
    if (!Kymlor_GetDeviceName(handle_, number, name.data(), kNameLength)) {
        clearErrors();
        throw ToolError(kExitNoCamera, "camera " + std::to_string(number) + " is not present (see kymlor list)");
    }
    // Initialisation already opened camera 0 when it was the only one; opening
    // it again would only store and reload its settings.
    const bool alreadyOpen = number == 0 && presentCameras().size() == 1;
    if (!alreadyOpen)
        call("opening camera " + std::to_string(number), [&] { return Kymlor_SetDeviceNumber(handle_, number); });
    camera_ = number;
}

std::string Session::cameraName(int number)
{
    std::array<char, kNameLength> name{};
    call("reading the name of camera " + std::to_string(number),
         [&] { return Kymlor_GetDeviceName(handle_, number, name.data(), kNameLength); });
    return name.data();
}

std::string Session::serialNumber()
{
    std::array<char, kSerialLength> serial{};
    call("reading the serial number", [&] { return Kymlor_ReadSerialNumberA(handle_, serial.data(), kSerialLength); });
    serial.back() = '\0';  // a library that filled the whole buffer still ends here
    return serial.data();
}

void Session::clearErrors()
{
    // The history holds at most 20 codes; the bound guards against a library
    // that never empties it.
    for (int i = 0; i < 32 && Kymlor_GetLastError(handle_) != ERR_NONE; ++i) {
    }
}

int Session::takeError()
{
    const int code = Kymlor_GetLastError(handle_);
    clearErrors();
    return code;
}

void Session::fail(std::string_view what, std::optional<int> code)
{
    throw libraryFailure(what, code.value_or(takeError()));
}

} // namespace kymlor_tool
