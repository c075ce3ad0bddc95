/*
 * Implements the FPGA-driven models. CSensorFpgaModel writes exposure, gain and trigger into the
 * FPGA registers named by a Registers table, and CSensorLineScan and CSensorNir each pick one of
 * the two tables below. CSensorG1467x adds a cooler: its set point and its reading travel as
 * thermistor codes through a command and strobe handshake, and a Beta-model formula converts them
 * to and from °C. CSensorModelP keeps a fixed window and programs only its frame rate.
 */
#include "sensors/SensorFpgaModels.h"

#include <cmath>

using sensors::SensorClass;

namespace {

constexpr CSensorFpgaModel::Registers kLineScanRegs = {0x50, 2, 0x52, 0x30};
constexpr CSensorFpgaModel::Registers kNirRegs = {0x2C, 3, 0x2A, 0};

// Cooler set point of the G1467x: thermistor code registers and handshake.
constexpr uint8_t kRegCodeLow = 0x50;
constexpr uint8_t kRegCodeHigh = 0x53;
constexpr uint8_t kRegStrobe = 0x52;
constexpr uint8_t kRegCommand = 0x54;
constexpr uint8_t kCommandWriteTarget = 0;
constexpr uint8_t kCommandReadTarget = 2;
constexpr uint8_t kCommandReadSensor = 1;

// Thermistor: B = 3950 K at 25 °C, read through a divider of 9994.24 / (10x + 9.76).
constexpr double kBeta = 3950.0;
constexpr double kT25 = 298.15;
constexpr double kKelvin = 273.15;
constexpr double kDividerScale = 9994.24;
constexpr double kDividerOffset = 9.76;

constexpr uint8_t kRegFrameRate = 0x31;

} // namespace

CSensorFpgaModel::CSensorFpgaModel(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass,
                                   const Registers& regs)
    : CSensorModel(controller, deviceAddress, sensorClass), regs_(regs)
{
}

bool CSensorFpgaModel::ProgramExposure(uint32_t lines)
{
    for (int i = 0; i < regs_.exposureBytes; ++i) {
        if (!WriteFpga(static_cast<uint8_t>(regs_.exposure + i), static_cast<uint8_t>(lines >> (8 * i))))
            return false;
    }
    return true;
}

bool CSensorFpgaModel::ProgramGain(int32_t value) { return WriteFpga(regs_.gain, static_cast<uint8_t>(value)) != 0; }

bool CSensorFpgaModel::ProgramTrigger(uint32_t on)
{
    // A table without a trigger register makes this return false without any bus write, as the NIR
    // table does.
    return regs_.trigger != 0 && WriteFpga(regs_.trigger, on != 0 ? 1 : 0) != 0;
}

CSensorLineScan::CSensorLineScan(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorFpgaModel(controller, deviceAddress, sensorClass, kLineScanRegs)
{
}

CSensorNir::CSensorNir(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorFpgaModel(controller, deviceAddress, sensorClass, kNirRegs)
{
}

// --- CSensorG1467x ------------------------------------------------------------

uint32_t CSensorG1467x::CodeForCelsius(double celsius)
{
    // The ratio is R(T)/R(25 °C), and the divider turns it into a code. Example: 25 °C gives ratio
    // 1 and code floor(9994.24 / 19.76) = 505; warmer temperatures give smaller ratios and larger
    // codes.
    const double ratio = std::exp((1.0 / (celsius + kKelvin) - 1.0 / kT25) * kBeta);
    return static_cast<uint32_t>(std::floor(kDividerScale / (10.0 * ratio + kDividerOffset)));
}

double CSensorG1467x::CelsiusForCode(uint32_t code)
{
    // Inverts CodeForCelsius, which floors, so code 505 reads back as about 24.93 °C. The codes
    // that ReadCode accepts keep the ratio positive and the logarithm finite.
    const double ratio = (kDividerScale / static_cast<double>(code) - kDividerOffset) / 10.0;
    return 1.0 / (std::log(ratio) / kBeta + 1.0 / kT25) - kKelvin;
}

int32_t CSensorG1467x::SetCoolerTarget(int32_t celsius)
{
    if (!IsCoolerSupported())
        return 0;
    // The low byte goes to 0x50 and the high byte to 0x53, then write-target command 0 and a
    // strobe of 0 then 1 on 0x52. target_ changes only after every write has succeeded.
    const uint32_t code = CodeForCelsius(celsius);
    if (!WriteRegister(kRegCodeLow, code & 0xFF) || !WriteRegister(kRegCodeHigh, (code >> 8) & 0xFF) ||
        !WriteRegister(kRegCommand, kCommandWriteTarget) || !WriteRegister(kRegStrobe, 0) ||
        !WriteRegister(kRegStrobe, 1))
        return 0;
    target_ = celsius;
    return 1;
}

bool CSensorG1467x::ReadCode(uint8_t command, uint32_t* code)
{
    uint32_t low = 0;
    uint32_t high = 0;
    // A read runs the same handshake with strobe value 2 and then fetches the code's two bytes.
    // The upper bound works out to 9994.24 / 9.76 = 1024, so codes 1 to 1023 pass.
    if (!WriteRegister(kRegCommand, command) || !WriteRegister(kRegStrobe, 0) || !WriteRegister(kRegStrobe, 2) ||
        !ReadRegister(kRegCodeLow, &low) || !ReadRegister(kRegCodeHigh, &high))
        return false;
    *code = (high << 8) | low;
    // A code outside the divider's range means no cooler answered.
    return *code > 0 && static_cast<double>(*code) < kDividerScale / kDividerOffset;
}

int32_t CSensorG1467x::GetCoolerTarget(int32_t* celsius)
{
    uint32_t code = 0;
    // The cast truncates toward zero, so a code that reads 24.93 °C reports 24.
    if (celsius == nullptr || !IsCoolerSupported() || !ReadCode(kCommandReadTarget, &code))
        return 0;
    *celsius = static_cast<int32_t>(CelsiusForCode(code));
    return 1;
}

// Each call performs a full thermistor read on the bus, and every cooler method except
// GetTemperature starts with it.
int32_t CSensorG1467x::IsCoolerSupported()
{
    uint32_t code = 0;
    return ReadCode(kCommandReadSensor, &code) ? 1 : 0;
}

int32_t CSensorG1467x::GetCooler(int32_t* on)
{
    if (!IsCoolerSupported())
        return 0;
    if (on != nullptr)
        *on = 1;
    return 1;
}

int32_t CSensorG1467x::SetCooler(int32_t on) { return on == 1 && IsCoolerSupported() ? 1 : 0; }

int32_t CSensorG1467x::IsCoolerTargetSupported() { return IsCoolerSupported(); }
int32_t CSensorG1467x::IsTemperatureSupported() { return 1; }

int32_t CSensorG1467x::GetTemperature(double* celsius)
{
    uint32_t code = 0;
    if (celsius == nullptr || !ReadCode(kCommandReadSensor, &code))
        return 0;
    *celsius = CelsiusForCode(code);
    return 1;
}

// --- CSensorModelP --------------------------------------------------------------

int32_t CSensorModelP::Initialize() { return IsCameraReady(); }

// The camera streams its fixed full frame.
int32_t CSensorModelP::SetWindow(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t CSensorModelP::GetWindow(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }

// Only mode 0 with a rate from 1 to 255 is accepted. The rate is written as one byte to FPGA
// register 0x31, and *rate is left as given.
int32_t CSensorModelP::SetFrameRate(int32_t mode, int32_t* rate)
{
    if (mode != 0 || rate == nullptr || *rate <= 0 || *rate > 255)
        return 0;
    return WriteFpga(kRegFrameRate, static_cast<uint8_t>(*rate));
}
