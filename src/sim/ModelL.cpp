/*
 * Extends the 31E0 model with three chip-driven behaviours: a gain-step factor taken from a sensor
 * parameter, a mirrored ramp readout chosen by the row and column parameters, and FPGA temperature
 * registers answered from a stored raw word. The constructor seeds the power-up parameters that
 * gainStep and renderFrame read back later. readFpga lets the base model accept or reject a
 * register before it overrides the temperature bytes.
 */
#include "sim/ModelL.h"

#include <cmath>

namespace sim {

namespace {

// The sensor's temperature word: celsius = raw x 0.5031 - 295.64. A camera
// on the desk reads about 25 degrees.
constexpr double kRoomCelsius = 25.0;
// At room temperature the constructor stores lround((25 + 295.64) / 0.5031) = lround(637.3) = 637
// (0x27D). readFpga then reports this as 0x7D low and 0x02 high.
constexpr double kDegreesPerStep = 0.5031;
constexpr double kZeroOffset = 295.64;

constexpr int kParamRows = 0x18;
constexpr int kParamColumns = 0x19;
constexpr int kParamGainStep = 0x1A;
constexpr uint8_t kRowsReversed = 105;
constexpr uint8_t kColumnsReversed = 58;
constexpr double kStepFactors[8] = {0.66, 1.85, 2.49, 3.68, 1.29, 3.70, 4.95, 7.25};

} // namespace

// Reads bits 2-4 of parameter 0x1A. The power-up value 0x12 gives (0x12 >> 2) & 7 = 4, which
// selects factor 1.29.
int ModelL::gainStep() const { return (sensorParameter(kParamGainStep) >> 2) & 7; }

// Masking with 7 keeps any step, including a negative one, inside the eight-entry table.
double ModelL::gainStepFactor(int step) { return kStepFactors[step & 7]; }

// The gain factor multiplies the base model's scale, so a step change brightens or darkens every
// scene.
double ModelL::sceneScale() const { return Model31E0::sceneScale() * gainStepFactor(gainStep()); }

void ModelL::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    // Only the ramp scene gets the chip readout with read direction; every other scene renders
    // exactly as the base model does.
    if (host().scene() != Scene::Ramp) {
        Model31E0::renderFrame(frameNumber, format, data, length);
        return;
    }
    ChipReadout readout;
    readout.mirrorRows = sensorParameter(kParamRows) == kRowsReversed;
    // Bit 7 of the columns parameter is masked off, so both 58 and 186 reverse the columns.
    readout.mirrorColumns = (sensorParameter(kParamColumns) & 0x7F) == kColumnsReversed;
    renderChipFrame(host().scene(), format, frameNumber, readout, data, length);
}

ModelL::ModelL(ModelHost& host)
    : Model31E0(host),
      temperatureRaw_(static_cast<uint16_t>(std::lround((kRoomCelsius + kZeroOffset) / kDegreesPerStep)))
{
    setFpga(kRegReady, 1);
    // Power-up: gain step 4, both read directions as mounted.
    setPowerUpParameter(kParamGainStep, 0x12);
    // 109 and 42 match neither reversed value, so the picture reads in mounted order until these
    // parameters are rewritten.
    setPowerUpParameter(kParamRows, 109);
    setPowerUpParameter(kParamColumns, 42);
}

bool ModelL::readFpga(uint8_t reg, uint8_t& value)
{
    // A register the base model rejects stays rejected. The temperature bytes replace the value
    // only after the base read succeeds.
    if (!Model31E0::readFpga(reg, value))
        return false;
    if (reg == kRegTemperatureLow)
        value = static_cast<uint8_t>(temperatureRaw_);
    else if (reg == kRegTemperatureHigh)
        value = static_cast<uint8_t>(temperatureRaw_ >> 8);
    return true;
}

std::unique_ptr<CameraModel> createModelL(ModelHost& host) { return std::make_unique<ModelL>(host); }

} // namespace sim
