/*
 * Simulates two cooled cameras. ModelG1467x reacts to changes of a strobe register: depending on
 * the command register, it either takes a thermistor code as the set point and moves the die
 * there, or writes a code back into the code registers. Beta-thermistor formulas convert between
 * codes and degrees in both directions. ModelF derives the die temperature from the cooler bit in
 * 0x97 and answers reads of 0x04/0x05 with a 12-bit voltage reading for it. All other reads pass
 * to ModelImx.
 */
#include "sim/ModelCoolers.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint8_t kCodeLow = 0x50;
constexpr uint8_t kCodeHigh = 0x53;
constexpr uint8_t kStrobe = 0x52;
constexpr uint8_t kCommand = 0x54;
constexpr uint8_t kTakeSetPoint = 1;
constexpr uint8_t kReport = 2;
constexpr uint8_t kCommandSetPoint = 0;
constexpr uint8_t kCommandReadThermistor = 1;
constexpr uint8_t kCommandReadSetPoint = 2;

constexpr double kBeta = 3950.0;
constexpr double kKelvin = 273.15;
constexpr double kReferenceKelvin = 298.15;
constexpr double kDividerScale = 9994.24;
constexpr double kDividerOffset = 9.76;

double CelsiusForCode(uint16_t code)
{
    // Inverse of codeForCelsius. The divider ratio is recovered from the code, and the beta
    // equation gives Kelvin, which is then shifted to Celsius. Example: code 505 gives ratio
    // (19.79 - 9.76) / 10 ≈ 1.003, or about 24.9 °C.
    const double ratio = (kDividerScale / code - kDividerOffset) / 10.0;
    return 1.0 / (std::log(ratio) / kBeta + 1.0 / kReferenceKelvin) - kKelvin;
}

constexpr uint8_t kFpgaVersionHigh = 0x11;
constexpr uint8_t kCoolerVersionHigh = 0x01;
constexpr uint8_t kCooler = 0x97;
constexpr uint8_t kVoltageLow = 0x04;
constexpr uint8_t kVoltageHigh = 0x05;

} // namespace

// Seeds the set point with the room code, so a set-point report before any set returns 505.
ModelG1467x::ModelG1467x(ModelHost& host) : DefaultModel(host) { targetCode_ = codeForCelsius(kRoomCelsius); }

uint16_t ModelG1467x::codeForCelsius(double celsius)
{
    // At 25 °C the exponent is 0 and ratio 1, so the code is floor(9994.24 / 19.76) = 505. Colder
    // dies give larger ratios and smaller codes.
    const double ratio = std::exp((1.0 / (celsius + kKelvin) - 1.0 / kReferenceKelvin) * kBeta);
    return static_cast<uint16_t>(std::floor(kDividerScale / (10.0 * ratio + kDividerOffset)));
}

bool ModelG1467x::writeFpga(uint8_t reg, uint8_t value)
{
    // Sampled before the write is stored, so that only a change of the strobe value acts. Writing
    // the same strobe twice does nothing the second time.
    const uint8_t before = fpga(kStrobe);
    if (!DefaultModel::writeFpga(reg, value))
        return false;
    if (reg != kStrobe || value == before)
        return true;
    const uint8_t command = fpga(kCommand);
    if (value == kTakeSetPoint && command == kCommandSetPoint) {
        const uint16_t code = static_cast<uint16_t>(fpga(kCodeHigh) << 8 | fpga(kCodeLow));
        // 9994.24 / 9.76 is 1024, so only codes 1..1023 are taken. Code 0 would divide by zero,
        // and 1024 or more gives a non-positive ratio, so both are ignored and the set point
        // stays.
        if (code > 0 && code < kDividerScale / kDividerOffset) {
            targetCode_ = code;
            // The cooler holds the die at its set point.
            dieCelsius_ = CelsiusForCode(code);
        }
    } else if (value == kReport && (command == kCommandReadSetPoint || command == kCommandReadThermistor)) {
        // A thermistor report recomputes the code from the die temperature rather than copying the
        // stored set point.
        const uint16_t code = command == kCommandReadSetPoint ? targetCode_ : codeForCelsius(dieCelsius_);
        setFpga(kCodeLow, static_cast<uint8_t>(code));
        setFpga(kCodeHigh, static_cast<uint8_t>(code >> 8));
    }
    return true;
}

// Puts 1 into the high byte register 0x11 of the FPGA version.
ModelF::ModelF(ModelHost& host) : ModelImx(host) { setFpga(kFpgaVersionHigh, kCoolerVersionHigh); }

// With bit 0 set the die reads 5 °C, otherwise 25 °C.
double ModelF::dieCelsius() const { return (fpga(kCooler) & 1) ? kRoomCelsius - kCoolingDelta : kRoomCelsius; }

uint16_t ModelF::readingForCelsius(double celsius)
{
    // The sensor's voltage: v = 2.57 + 20.1 (0.75 - 0.88 - 0.00133 (T - 49.607)).
    const double volts = 2.5 + 0.07 + 20.1 * (0.75 - 0.00133 * (celsius - 49.607) - 0.865 - 0.015);
    // Example: 25 °C gives about 0.615 V, so reading 763; 5 °C gives about 1.149 V, so 1427. The
    // result is clamped to the 12-bit range 0..4095.
    return static_cast<uint16_t>(std::clamp(std::lround(volts * 4096.0 / 3.3), 0L, 4095L));
}

bool ModelF::readFpga(uint8_t reg, uint8_t& value)
{
    // Both bytes are computed fresh on each read. The high read yields bits 8..11 of the reading,
    // and the register file is never consulted.
    if (reg == kVoltageLow || reg == kVoltageHigh) {
        const uint16_t reading = readingForCelsius(dieCelsius());
        value = static_cast<uint8_t>(reg == kVoltageLow ? reading : reading >> 8);
        return true;
    }
    return ModelImx::readFpga(reg, value);
}

std::unique_ptr<CameraModel> createModelG1467x(ModelHost& host) { return std::make_unique<ModelG1467x>(host); }
std::unique_ptr<CameraModel> createModelF(ModelHost& host) { return std::make_unique<ModelF>(host); }

} // namespace sim
