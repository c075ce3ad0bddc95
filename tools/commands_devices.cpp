// kymlor list and kymlor info.
#include "commands.h"
#include "errors.h"
#include "session.h"
#include "settings_table.h"

#include "KymlorSdk.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace kymlor_tool {

namespace {

// The * takes the width from digits; for example, 0x1A2 with 4 digits gives "0x01A2".
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

void line(std::string_view label, const std::string& value)
{
    std::string padded(label);
    // resize pads a shorter label with spaces and cuts a label longer than 20 characters down to
    // 20.
    padded.resize(20, ' ');
    std::cout << padded << value << "\n";
}

// An FPGA register of 8 bits, or nothing when the read fails.
std::optional<unsigned> fpgaRegister(Session& session, int address)
{
    int success = 0;
    // Errors are cleared before and after the read, so a failed read leaves no pending error for
    // later calls. The success flag, not an error code, decides the result.
    session.clearErrors();
    const int value = Kymlor_Fpga_ReadRegister(session.handle(), address, &success);
    session.clearErrors();
    if (!success)
        return std::nullopt;
    return static_cast<unsigned>(value) & 0xFF;
}

// The low byte comes from lowRegister and the high byte from the next register. For example, 0x34
// and 0x12 give "0x1234"; if either read fails, the result is "not readable".
std::string versionWord(Session& session, int lowRegister)
{
    const auto low = fpgaRegister(session, lowRegister);
    const auto high = fpgaRegister(session, lowRegister + 1);
    if (!low || !high)
        return "not readable";
    return hex(*high << 8 | *low, 4);
}

// A setting's value for a listing: failures become a short note.
std::string settingText(Session& session, const Setting& setting)
{
    try {
        return setting.read(session, setting);
    } catch (const ToolError& e) {
        session.clearErrors();
        const std::string message = e.what();
        // Pulls the code from the message, from "ERR_" up to the next space, or to the end when
        // there is none. A message with "ERR_X (detail)" becomes "n/a (ERR_X)", and one without a
        // code becomes "n/a (refused)".
        const auto code = message.find("ERR_");
        return "n/a (" + (code == std::string::npos ? std::string("refused") : message.substr(code, message.find(' ', code) - code)) + ")";
    }
}

} // namespace

int runList(const Arguments& args)
{
    if (!args.positional().empty())
        throw UsageError("takes no arguments; see kymlor list --help");
    Session session(std::nullopt, false);
    const std::vector<int> cameras = session.presentCameras();
    if (cameras.empty()) {
        std::cout << "no camera found\n";
        return kExitOk;
    }
    std::printf("%-6s %-7s %-26s %s\n", "index", "camera", "name", "serial number");
    // The index column is the position in this list, while the camera column is the library's
    // camera number; the two can differ.
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const int number = cameras[i];
        const std::string name = session.cameraName(number);
        std::string serial;
        // A camera whose serial number cannot be read is listed with the error text instead of
        // stopping the listing.
        try {
            session.selectCamera(number);
            serial = session.serialNumber();
            if (serial.empty())
                serial = "(blank)";
        } catch (const ToolError& e) {
            serial = "(not readable: " + std::string(e.what()) + ")";
        }
        std::printf("%-6zu %-7d %-26s %s\n", i, number, name.c_str(), serial.c_str());
    }
    std::fflush(stdout);
    return kExitOk;
}

int runInfo(const Arguments& args)
{
    if (!args.positional().empty())
        throw UsageError("takes no arguments; see kymlor info --help");
    Session session(deviceOption(args));
    const int h = session.handle();

    line("camera", std::to_string(session.camera()) + ": " + session.cameraName(session.camera()));
    std::string serial;
    try {
        serial = session.serialNumber();
    } catch (const ToolError& e) {
        serial = std::string("not readable: ") + e.what();
    }
    line("serial number", serial.empty() ? "(blank)" : serial);
    const unsigned version = static_cast<unsigned>(Kymlor_GetDllVersion());
    line("library version", std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
                                std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF));
    // The version comes from registers 0x10 and 0x11, and the second word from 0x12 and 0x13.
    line("FPGA version", versionWord(session, 0x10) + " (second word " + versionWord(session, 0x12) + ")");
    line("firmware version", "not available through the SDK interface");

    KymlorCameraInfo info{};
    info.size = sizeof info;
    session.call("reading the camera info", [&] { return Kymlor_GetCameraInfo(h, &info); });
    line("sensor", std::to_string(info.maxWidth) + " x " + std::to_string(info.maxHeight) + " pixels");
    line("gain range", std::to_string(info.gainMin) + " .. " + std::to_string(info.gainMax));
    line("colour gain range", std::to_string(info.colorGainMin) + " .. " + std::to_string(info.colorGainMax));
    // The limits --exposure is checked against, shown as it prints them.
    const ExposureRange exposure = exposureRange(session);
    line("exposure range", millisecondsText(exposure.minMs) + " .. " + millisecondsText(exposure.maxMs) +
                               " ms (exposure-time " + std::to_string(info.exposureMin) + " .. " +
                               std::to_string(info.exposureMax) + " x 0.1 ms)");

    std::cout << "settings:\n";
    // Only settings with a read function are listed, and a refused read shows up as a note rather
    // than ending the command.
    for (const Setting& s : settings()) {
        if (s.read == nullptr)
            continue;
        std::cout << "  ";
        line(s.name, settingText(session, s));
    }
    return kExitOk;
}

} // namespace kymlor_tool
