/*
 * Carries the camera's text command protocol one byte at a time through register 0 of its bus
 * device. SerialWrite and SerialReadLine move bytes with a pause after each byte. SendCommand
 * builds a transaction on them: it reads lines until the expected reply arrives, resends on NG,
 * and gives up at the retry count or the time limit. Exposure and gain go out as numeric commands.
 * Trigger changes become FPGA writes made through the camera's debug mode, and one process-wide
 * flag tracks that mode.
 */
#include "sensors/SensorModelD.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kReplyOk[] = "OK\r\n";
constexpr char kReplyNg[] = "NG\r\n";
constexpr char kIdentify[] = "n\r\n";
constexpr char kIdentity[] = "KYMLOR-ModelD-CL\r\n";
constexpr char kLinkReady[] = "x -c\r\n";
constexpr char kDebugEnter[] = "d -y 3860517\r\n";
constexpr char kDebugWelcome[] = "Welcome Debug Mode!\r\n";
constexpr char kDebugLeave[] = "d -n\r\n";
constexpr char kDebugBye[] = "Good Bye!\r\n";

constexpr uint8_t kRegReady = 0xFF;
constexpr uint8_t kReadyValue = 4;
constexpr uint8_t kRegLink = 0x3C;
constexpr uint8_t kLinkValue = 2;
constexpr uint8_t kRegTrigger = 0x30;
constexpr int kHandshakeTries = 10;

} // namespace

// Starts at 0, so the first SetDebugMode(1) in the process always sends the enter command; asking
// for the current state later sends nothing.
std::atomic<int32_t> CSensorModelD::debugMode_{0};

// --- byte channel -------------------------------------------------------------

int32_t CSensorModelD::SerialReadLine(char* buffer, int32_t size)
{
    char line[kLineCapacity + 2] = {};
    int32_t length = 0;
    for (;;) {
        uint32_t byte = 0;
        if (!ReadRegister(0, &byte))
            break;
        Clock().sleepMs(kBytePauseMs);
        const char c = static_cast<char>(byte);
        line[length] = c;
        // An empty line returns 0. When the camera follows a carriage return with a newline, that
        // newline arrives first in the next call and reads as such an empty line.
        if (c == '\0' || c == '\n') {
            if (length == 0)
                return 0;
            ++length;
            break;
        }
        if (c == '\r') {
            if (length == 0)
                return 0;
            // A line always ends "\r\n" however the camera ended it.
            line[length + 1] = '\n';
            line[length + 2] = '\0';
            length += 2;
            break;
        }
        if (++length >= kLineCapacity)
            return 0;
    }
    if (buffer != nullptr && size > 0)
        std::memcpy(buffer, line, static_cast<size_t>(std::min(size, length)));
    Clock().sleepMs(kBytePauseMs);
    return length;
}

int32_t CSensorModelD::SerialWrite(const char* text, int32_t length)
{
    if (text == nullptr || length <= 0)
        return 0;
    // A stale reply must not answer the new command.
    char scratch[kLineCapacity];
    SerialReadLine(scratch, kLineCapacity);
    std::vector<char> copy(static_cast<size_t>(length) + 1, '\0');
    std::memcpy(copy.data(), text, static_cast<size_t>(length));
    int32_t result = 0;
    // Sending stops after length bytes, at an embedded NUL, or at the first failed write. The
    // return is the last write's result, so a text starting with NUL returns 0.
    for (int32_t i = 0; i < length && copy[i] != '\0'; ++i) {
        result = WriteRegister(0, static_cast<uint8_t>(copy[i]));
        Clock().sleepMs(kBytePauseMs);
        if (!result)
            break;
    }
    return result;
}

// --- command transaction ----------------------------------------------------------

int32_t CSensorModelD::SendCommand(int32_t retries, const char* command, int32_t length, const char* expected,
                                   int32_t)
{
    if (command == nullptr || length <= 0)
        return 0;
    const char* reply = expected != nullptr ? expected : kReplyOk;
    // The reply is compared with its terminating NUL included.
    const size_t replyLength = std::strlen(reply) + 1;
    // sizeof on the string constants counts their NUL, and strnlen drops it from what is sent:
    // sizeof kIdentify is 4, but 3 bytes go out.
    const int32_t sendLength = static_cast<int32_t>(strnlen(command, static_cast<size_t>(length)));

    SerialWrite(command, sendLength);
    const uint32_t start = Clock().nowMs();
    if (retries <= 0)
        return 0;
    int32_t resent = 0;
    for (;;) {
        char line[kLineCapacity + 2] = {};
        const int32_t n = SerialReadLine(line, kLineCapacity);
        if (Clock().nowMs() - start > kTransactionLimitMs)
            return 0;
        if (n > 0) {
            // An NG line of 4 bytes or fewer resends the command. A line counts as the reply when
            // it matches the start of the expected text: "OK\r\n" (5 bytes with NUL) is matched by
            // a received 4-byte "OK\r\n". Any other line is skipped after a pause.
            if (n <= 4 && std::memcmp(line, kReplyNg, static_cast<size_t>(n)) == 0) {
                SerialWrite(command, sendLength);
                ++resent;
            } else if (static_cast<size_t>(n) <= replyLength && std::memcmp(line, reply, static_cast<size_t>(n)) == 0) {
                return 1;
            } else {
                Clock().sleepMs(kBytePauseMs);
            }
        }
        // Gives up once retries resends have been made, without reading the reply to the last one.
        if (resent >= retries)
            return 0;
    }
}

int32_t CSensorModelD::SetDebugMode(int32_t on)
{
    on = on != 0 ? 1 : 0;
    if (on == debugMode_.load())
        return 1;
    // Any nonzero value means on. The flag changes only when the welcome or farewell line arrives
    // within 3 retries.
    const int32_t ok = on ? SendCommand(3, kDebugEnter, sizeof kDebugEnter, kDebugWelcome, sizeof kDebugWelcome)
                          : SendCommand(3, kDebugLeave, sizeof kDebugLeave, kDebugBye, sizeof kDebugBye);
    if (ok)
        debugMode_.store(on);
    return ok;
}

int32_t CSensorModelD::WriteFpgaBySerial(uint8_t reg, uint8_t value)
{
    if (!SetDebugMode(1))
        return 0;
    char command[32];
    char expected[48];
    // The command hex is lowercase and the echo uppercase: register 0x30 with value 1 sends "q -w
    // x30 x01\n" and waits for "Fpga Write   : 0x30 : 0x01\r\n". Debug mode stays on afterwards.
    std::snprintf(command, sizeof command, "q -w x%02x x%02x\n", reg, value);
    std::snprintf(expected, sizeof expected, "Fpga Write   : 0x%02X : 0x%02X\r\n", reg, value);
    return SendCommand(3, command, static_cast<int32_t>(std::strlen(command) + 1), expected,
                       static_cast<int32_t>(std::strlen(expected) + 1));
}

int32_t CSensorModelD::SendNumber(const char* format, int64_t value)
{
    char command[32];
    std::snprintf(command, sizeof command, format, static_cast<long long>(value));
    return SendCommand(3, command, static_cast<int32_t>(std::strlen(command) + 1), nullptr, 0);
}

// --- camera operations ----------------------------------------------------------------

int32_t CSensorModelD::IsCameraReady()
{
    uint8_t value = 0;
    return ReadFpga(kRegReady, &value) && value == kReadyValue ? 1 : 0;
}

int32_t CSensorModelD::Initialize()
{
    if (!IsCameraReady())
        return 0;
    return SetWindow(0, info_.defaultWidth, 0, info_.defaultHeight, 0);
}

int32_t CSensorModelD::PrepareSerialLink()
{
    bool ready = false;
    // Writes 4 to 0xFF until it reads back, at most 10 times and 10 ms apart.
    for (int i = 0; i < kHandshakeTries && !ready; ++i) {
        WriteFpga(kRegReady, kReadyValue);
        Clock().sleepMs(kBytePauseMs);
        uint8_t value = 0;
        ready = ReadFpga(kRegReady, &value) && value == kReadyValue;
    }
    if (!ready)
        return 0;
    if (!SendCommand(10, kIdentify, sizeof kIdentify, kIdentity, sizeof kIdentity))
        return 0;
    for (int i = 0; i < kHandshakeTries; ++i) {
        WriteFpga(kRegLink, kLinkValue);
        Clock().sleepMs(kBytePauseMs);
        uint8_t value = 0;
        if (ReadFpga(kRegLink, &value) && value == kLinkValue)
            break;
    }
    return SendCommand(3, kLinkReady, sizeof kLinkReady, nullptr, 0);
}

int32_t CSensorModelD::SetExposure(uint32_t lines)
{
    // The clamped value is sent and stored only when the camera answers OK; for example, 571 lines
    // sends "i -v 571\n".
    lines = std::clamp(lines, info_.exposureMin, info_.exposureMax);
    if (!SendNumber("i -v %lld\n", lines))
        return 0;
    info_.exposure = lines;
    return 1;
}

int32_t CSensorModelD::SetGain(int32_t value)
{
    value = std::clamp(value, info_.gainMin, info_.gainMax);
    if (!SendNumber("g -v %lld\n", value))
        return 0;
    info_.gain = value;
    return 1;
}

int32_t CSensorModelD::SetExposureTime(int32_t tenthsMs)
{
    // Lines of 1.75 µs.
    const int64_t lines = int64_t(tenthsMs) * 4000 / 70;
    // A tenth of a millisecond is about 57 lines: 10 (1 ms) gives 40000 / 70 = 571 lines. Negative
    // times are refused, and the requested time is stored even when SetExposure clamped the lines.
    if (lines < 0 || !SetExposure(static_cast<uint32_t>(std::min<int64_t>(lines, UINT32_MAX))))
        return 0;
    info_.exposureTime = tenthsMs;
    return 1;
}

int32_t CSensorModelD::SetTriggerMode(uint32_t on)
{
    // Any value but 1 writes 0, and the link register is then cycled 0 then 1. Write results are
    // ignored, 1 is returned, and the raw value is stored.
    WriteFpgaBySerial(kRegTrigger, on == 1 ? 1 : 0);
    WriteFpgaBySerial(kRegLink, 0);
    WriteFpgaBySerial(kRegLink, 1);
    trigger_ = on;
    triggerState_ = on;
    return 1;
}
