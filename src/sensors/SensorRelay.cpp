/*
 * Sends sensor settings to the chip by staging bytes in FPGA registers and pulsing a handshake
 * bit, rather than writing the sensor bus directly. The exposure and gain setters become register
 * writes at a per-model address, and each model's WriteRegister packs address and value into eight
 * bytes before handing them to Relay. The window goes only to FPGA width and height registers.
 */
#include "sensors/SensorRelay.h"

namespace {

constexpr uint8_t kRegStage = 0x20;     // 0x20-0x27
constexpr uint8_t kRegHandshake = 0x30;
constexpr uint8_t kRegLength = 0x31;
constexpr uint32_t kRelayPauseMs = 10;

// Sensor words of the settings.
constexpr uint32_t kRExposure = 0x0C;
constexpr uint32_t kRGain = 0x10;
constexpr uint8_t kCommandExposure = 11;
constexpr uint8_t kCommandGain = 13;

// Window registers the FPGA frames the picture with.
constexpr uint8_t kRegHeight = 0x40;
constexpr uint8_t kRegWidth = 0x44;

} // namespace

// Each byte i goes to 0x20 + i and the length code to 0x31. Then bit 0 of 0x30 is raised and
// lowered, with 10 ms before and after. A missing controller or any failed exchange gives 0.
int32_t CSensorRelay::Relay(const uint8_t* bytes, int count, uint8_t lengthCode)
{
    if (controller_ == nullptr)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (!WriteFpga(static_cast<uint8_t>(kRegStage + i), bytes[i]))
            return 0;
    }
    if (!WriteFpga(kRegLength, lengthCode))
        return 0;
    // Every step counts: a word whose pulse did not reach the FPGA never
    // reached the chip, and the setters must not keep it as set.
    uint8_t handshake = 0;
    if (!ReadFpga(kRegHandshake, &handshake))
        return 0;
    Clock().sleepMs(kRelayPauseMs);
    // Both edges are written even if raising fails. The other handshake bits keep the value read
    // before the pulse.
    const bool raised = WriteFpga(kRegHandshake, static_cast<uint8_t>(handshake | 1)) != 0;
    const bool lowered = WriteFpga(kRegHandshake, static_cast<uint8_t>(handshake & ~1)) != 0;
    Clock().sleepMs(kRelayPauseMs);
    return raised && lowered ? 1 : 0;
}

// Without a model's own word format nothing is relayed, and 0 reports failure.
int32_t CSensorRelay::WriteRegister(uint32_t, uint32_t) { return 0; }

bool CSensorRelay::ProgramExposure(uint32_t lines) { return WriteRegister(ExposureAddress(), lines) != 0; }
bool CSensorRelay::ProgramGain(int32_t value) { return WriteRegister(GainAddress(), static_cast<uint32_t>(value)) != 0; }

// Only width and height reach the FPGA, each as two bytes with the low byte first; x, y and mode
// are ignored.
bool CSensorRelay::ProgramWindow(int32_t, int32_t width, int32_t, int32_t height, int32_t)
{
    return WriteFpga(kRegWidth, static_cast<uint8_t>(width)) &&
           WriteFpga(kRegWidth + 1, static_cast<uint8_t>(width >> 8)) &&
           WriteFpga(kRegHeight, static_cast<uint8_t>(height)) &&
           WriteFpga(kRegHeight + 1, static_cast<uint8_t>(height >> 8));
}

// --- CSensorModelR ------------------------------------------------------------

int32_t CSensorModelR::WriteRegister(uint32_t address, uint32_t value)
{
    // Byte 0 holds address bits 2-9. Byte 1 holds the two low address bits on top of value bits
    // 16-21. For address 0x10 and value 0x1234 this gives 0x04, 0x00, 0x12, 0x34, then four zero
    // bytes.
    const uint8_t bytes[8] = {
        static_cast<uint8_t>(address >> 2),
        static_cast<uint8_t>(((address << 6) | ((value >> 16) & 0x3F)) & 0xFF),
        static_cast<uint8_t>((value >> 8) & 0xFF),
        static_cast<uint8_t>(value & 0xFF),
        0, 0, 0, 0,
    };
    return Relay(bytes, 8, 3);
}

uint32_t CSensorModelR::ExposureAddress() const { return kRExposure; }
uint32_t CSensorModelR::GainAddress() const { return kRGain; }

// --- command relay ----------------------------------------------------------------

int32_t CSensorRelayCommand::WriteRegister(uint32_t address, uint32_t value)
{
    // A command the model refuses returns 1 without relaying. For exposure (11 << 24) with value
    // 500, the bytes are 11, 0, 0, 0, 0, 0, 0x01, 0xF4.
    const uint8_t command = static_cast<uint8_t>(address >> 24);
    if (!AcceptsCommand(command))
        return 1;
    // 56-bit word: the low 24 address bits above the 32-bit value, most
    // significant byte first.
    const uint64_t word = (uint64_t(address & 0xFFFFFF) << 32) | value;
    uint8_t bytes[8];
    bytes[0] = command;
    for (int i = 0; i < 7; ++i)
        bytes[1 + i] = static_cast<uint8_t>(word >> (8 * (6 - i)));
    return Relay(bytes, 8, 7);
}

uint32_t CSensorRelayCommand::ExposureAddress() const { return uint32_t(kCommandExposure) << 24; }
uint32_t CSensorRelayCommand::GainAddress() const { return uint32_t(kCommandGain) << 24; }
