#include "sim/Model31E0.h"

#include "sim/Chart.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sim {

namespace {

constexpr uint8_t kRegVersionLow = 0x10;
constexpr uint8_t kRegVersionHigh = 0x11;
constexpr uint8_t kRegVersion2Low = 0x12;
constexpr uint8_t kRegVersion2High = 0x13;
constexpr uint8_t kRegBusy = 0x20;
constexpr uint8_t kRegLegacySampleWidth = 0x3C;
constexpr uint8_t kRegFetchBank = 0x40;      // 0x40-0x5F
constexpr uint8_t kRegModeEcho = 0x60;
constexpr uint8_t kRegExposureRead = 0x62;   // 0x62-0x65
constexpr uint8_t kRegLineLengthRead = 0x66; // 0x66/0x67
constexpr uint8_t kRegHardwareInfo = 0x74;   // 0x74-0x7B
constexpr uint8_t kRegModeSwitch = 0x80;
constexpr uint8_t kRegVideoLink = 0x81;
constexpr uint8_t kRegGainControl = 0x88;
constexpr uint8_t kRegGainLow = 0x8A;
constexpr uint8_t kRegGainHigh = 0x8B;
constexpr uint8_t kRegReadoutMode = 0x90;
constexpr uint8_t kRegTrigger = 0x98;
constexpr uint8_t kRegHeightLow = 0x9A;
constexpr uint8_t kRegHeightHigh = 0x9B;
constexpr uint8_t kRegWidthLow = 0x9C;
constexpr uint8_t kRegWidthHigh = 0x9D;
constexpr uint8_t kRegCommand = 0xA0;
constexpr uint8_t kRegSampleWidth = 0xA3;
constexpr uint8_t kRegTemperatureLow = 0xA9;
constexpr uint8_t kRegTemperatureHigh = 0xAA;
constexpr uint8_t kRegSendBank = 0xC0;       // 0xC0-0xDF
constexpr uint8_t kRegStagedMode = 0xE0;
constexpr uint8_t kRegStagedExposure = 0xE2; // 0xE2-0xE5
constexpr uint8_t kRegStagedLineLow = 0xE6;
constexpr uint8_t kRegStagedLineHigh = 0xE7;
constexpr uint8_t kRegStagedStartLow = 0xE9;
constexpr uint8_t kRegStagedStartHigh = 0xEA;
constexpr uint8_t kRegStagedFramesLow = 0xEB;
constexpr uint8_t kRegStagedFramesHigh = 0xEC;

constexpr uint8_t kCommandSend = 1;
constexpr uint8_t kCommandFetch = 2;
constexpr uint8_t kCommandApply = 4;
constexpr uint8_t kCommandLatch = 8;

constexpr uint8_t kGainControlReady = 7;
constexpr uint8_t kReadyStatusDevice = 0x5F;
constexpr uint16_t kHardwareRevision = 0x0102;
constexpr uint32_t kHardwareSerialBase = 7700000;
constexpr uint16_t kEepromReadoutMode = 0x1080;
// Bits 6-7 of the line-length high byte carry status flags of the sensor
// (running); readers take only the 14-bit count.
constexpr uint8_t kLineLengthStatusFlags = 0x80;
// Below this the FPGA cannot read a line out; a smaller staged value is raised.
constexpr uint32_t kShortestLineLength = 64;

// The sensor chip's parameters at power-up: parameter 1 with its "running"
// high nibble and the mode-0 low nibble, parameter 5 the mode-0 setting.
constexpr uint8_t kPowerUpParam1 = 0x35;
constexpr uint8_t kPowerUpParam5 = 0x29;

// Exposure x gain that puts a white surface at half scale: the camera's
// default exposure (1240 lines of 11.2 µs) at the default gain 64.
constexpr double kMidScaleExposureUs = 1240 * 11.2;
constexpr double kMidScaleGain = 64.0;
constexpr double kLowGainFactor = 0.25;

// Fixed-pattern offset of a column, 0..15 in 12-bit levels.
uint32_t ColumnOffset(uint32_t column) { return (column * 2654435761u) >> 28; }

uint32_t TrailingNumber(const std::string& text)
{
    uint32_t value = 0;
    uint32_t scale = 1;
    for (auto it = text.rbegin(); it != text.rend() && *it >= '0' && *it <= '9' && scale <= 100000; ++it) {
        value += static_cast<uint32_t>(*it - '0') * scale;
        scale *= 10;
    }
    return value;
}

void PutLe32(uint8_t* registers, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        registers[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* registers)
{
    return static_cast<uint32_t>(registers[0]) | static_cast<uint32_t>(registers[1]) << 8 |
           static_cast<uint32_t>(registers[2]) << 16 | static_cast<uint32_t>(registers[3]) << 24;
}

} // namespace

Model31E0::Model31E0(ModelHost& host) : DefaultModel(host)
{
    fpga_[kRegVersionLow] = kFpgaVersion & 0xFF;
    fpga_[kRegVersionHigh] = kFpgaVersion >> 8;
    fpga_[kRegVersion2Low] = kSecondVersion & 0xFF;
    fpga_[kRegVersion2High] = kSecondVersion >> 8;
    fpga_[kRegVideoLink] = 0x02;

    sensorParams_[1] = kPowerUpParam1;
    sensorParams_[5] = kPowerUpParam5;
    for (int i = 0; i < 32; ++i)
        fpga_[kRegSendBank + i] = sensorParams_[i];

    // The staged registers start out holding what is in effect, so that an
    // apply without staging changes nothing.
    fpga_[kRegStagedMode] = modeCode_;
    PutLe32(&fpga_[kRegStagedExposure], exposureLines_);
    fpga_[kRegStagedLineLow] = lineLength_ & 0xFF;
    fpga_[kRegStagedLineHigh] = (lineLength_ >> 8) & 0x3F;
    fpga_[kRegStagedFramesLow] = frameLines_ & 0xFF;
    fpga_[kRegStagedFramesHigh] = (frameLines_ >> 8) & 0x0F;

    hardwareSerial_ = kHardwareSerialBase + TrailingNumber(host.serialNumber());
    const int32_t raw = static_cast<int32_t>(std::lround((temperatureCelsius() + 300.91) / 0.2384));
    fpga_[kRegTemperatureLow] = static_cast<uint8_t>(raw & 0xFF);
    fpga_[kRegTemperatureHigh] = static_cast<uint8_t>((raw >> 8) & 0xFF);
}

bool Model31E0::writeFpga(uint8_t reg, uint8_t value)
{
    if (!DefaultModel::writeFpga(reg, value))
        return false;
    fpga_[reg] = value;
    switch (reg) {
    case kRegCommand:
        runCommand(value);
        break;
    case kRegGainControl:
    case kRegGainLow:
    case kRegGainHigh:
        if (fpga_[kRegGainControl] == kGainControlReady)
            gain_ = static_cast<uint32_t>(fpga_[kRegGainHigh]) << 8 | fpga_[kRegGainLow];
        break;
    case kRegSampleWidth:
    case kRegLegacySampleWidth:
        sixteenBit_ = value == 2;
        break;
    case kRegVideoLink:
        // Bit 1 reports the video link up; it stays up in the simulation.
        fpga_[reg] = static_cast<uint8_t>(value | 0x02);
        break;
    case kRegVersionLow:
    case kRegVersionHigh:
    case kRegVersion2Low:
    case kRegVersion2High:
        // Read-only identification.
        fpga_[kRegVersionLow] = kFpgaVersion & 0xFF;
        fpga_[kRegVersionHigh] = kFpgaVersion >> 8;
        fpga_[kRegVersion2Low] = kSecondVersion & 0xFF;
        fpga_[kRegVersion2High] = kSecondVersion >> 8;
        break;
    default:
        break;
    }
    return true;
}

bool Model31E0::readFpga(uint8_t reg, uint8_t& value)
{
    if (reg == kRegBusy) {
        value = busyReads_ > 0 || busyStuck_ ? 0x01 : 0x00;
        if (busyReads_ > 0)
            --busyReads_;
        return true;
    }
    return DefaultModel::readFpga(reg, value);
}

void Model31E0::runCommand(uint8_t command)
{
    if (command & kCommandApply)
        apply();
    if (command & kCommandSend)
        sendSensor();
    if (command & kCommandFetch)
        fetchSensor();
    if (command & kCommandLatch)
        latchStatus();
    // The FPGA needs a moment to carry a command out; the driver polls for it.
    if (command != 0)
        busyReads_ = 1;
}

void Model31E0::apply()
{
    exposureLines_ = GetLe32(&fpga_[kRegStagedExposure]);
    lineLength_ = static_cast<uint32_t>(fpga_[kRegStagedLineHigh] & 0x3F) << 8 | fpga_[kRegStagedLineLow];
    lineLength_ = std::max(lineLength_, kShortestLineLength);
    startLine_ = static_cast<uint32_t>(fpga_[kRegStagedStartHigh] & 0x0F) << 8 | fpga_[kRegStagedStartLow];
    frameLines_ = static_cast<uint32_t>(fpga_[kRegStagedFramesHigh] & 0x0F) << 8 | fpga_[kRegStagedFramesLow];

    const uint8_t code = fpga_[kRegStagedMode];
    if (isModeCode(code) && code != modeCode_) {
        modeCode_ = code;
        restartFetches_ = restartFetches();
    }
}

void Model31E0::latchStatus()
{
    fpga_[kRegModeEcho] = modeCode_;
    PutLe32(&fpga_[kRegExposureRead], exposureLines_);
    fpga_[kRegLineLengthRead] = lineLength_ & 0xFF;
    fpga_[kRegLineLengthRead + 1] = static_cast<uint8_t>(((lineLength_ >> 8) & 0x3F) | kLineLengthStatusFlags);
    PutLe32(&fpga_[kRegHardwareInfo], hardwareSerial_);
    fpga_[kRegHardwareInfo + 4] = kHardwareRevision >> 8;
    fpga_[kRegHardwareInfo + 5] = kHardwareRevision & 0xFF;
    fpga_[kRegHardwareInfo + 6] = 0x01;
    fpga_[kRegHardwareInfo + 7] = 0x00;
}

void Model31E0::sendSensor()
{
    for (int i = 0; i < 32; ++i)
        sensorParams_[i] = fpga_[kRegSendBank + i];
}

void Model31E0::fetchSensor()
{
    for (int i = 0; i < 32; ++i)
        fpga_[kRegFetchBank + i] = sensorParams_[i];
    if (restartFetches_ > 0) {
        // Still starting up after a mode change: no "running" nibble yet.
        fpga_[kRegFetchBank + 1] &= 0x0F;
        --restartFetches_;
    }
    const int32_t raw = static_cast<int32_t>(std::lround((temperatureCelsius() + 300.91) / 0.2384));
    fpga_[kRegTemperatureLow] = static_cast<uint8_t>(raw & 0xFF);
    fpga_[kRegTemperatureHigh] = static_cast<uint8_t>((raw >> 8) & 0xFF);
}

double Model31E0::temperatureCelsius() const
{
    // Warms from the room's 25 °C towards 38 °C over some minutes, with a
    // slow wobble of the housing's air flow.
    const double seconds = static_cast<double>(host().nowUs()) / 1e6;
    return 38.0 - 13.0 * std::exp(-seconds / 600.0) + 0.15 * std::sin(seconds * 2.0 * std::numbers::pi / 97.0);
}

uint32_t Model31E0::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    if ((address | 1) == kReadyStatusDevice) {
        // Low four bits 0: the camera has finished starting up.
        std::memset(data, 0, length);
        return length;
    }
    return DefaultModel::i2cRead(address, data, length);
}

uint8_t Model31E0::readyStatus()
{
    if (notReadyPolls_ > 0) {
        --notReadyPolls_;
        return 0;
    }
    return 1;
}

void Model31E0::initializeEeprom(uint8_t* eeprom, size_t size)
{
    DefaultModel::initializeEeprom(eeprom, size);
    // Factory setting of the preferred readout mode.
    if (size > kEepromReadoutMode)
        eeprom[kEepromReadoutMode] = 1;
}

FrameFormat Model31E0::frameFormat() const
{
    FrameFormat format;
    uint32_t width = static_cast<uint32_t>(fpga_[kRegWidthHigh]) << 8 | fpga_[kRegWidthLow];
    uint32_t height = static_cast<uint32_t>(fpga_[kRegHeightHigh] & 0x0F) << 8 | fpga_[kRegHeightLow];
    if (width == 0 || width > kSensorSize)
        width = kSensorSize;
    if (height == 0 || height > kSensorSize)
        height = kSensorSize;
    format.width = width;
    format.height = height;
    format.bytesPerSample = sixteenBit_ ? 2 : 1;
    format.x = 0;
    format.y = std::min(startLine_, kSensorSize - height);
    return format;
}

bool Model31E0::triggerMode() const { return (fpga_[kRegTrigger] & 0x01) != 0; }

uint64_t Model31E0::lineTimeNs() const
{
    return static_cast<uint64_t>(lineLength_) * 1000000u / kPixelClockKHz;
}

uint32_t Model31E0::framePeriodUs() const
{
    // A frame takes its read-out lines, or longer when the exposure of the
    // next frame does not fit into them.
    const FrameFormat format = frameFormat();
    const uint64_t lines = std::max<uint64_t>({frameLines_, format.height + 2u, uint64_t{exposureLines_} + 1u});
    const uint64_t periodUs = lines * lineTimeNs() / 1000u;
    return static_cast<uint32_t>(std::clamp<uint64_t>(periodUs, 1, UINT32_MAX));
}

double Model31E0::sceneScale() const
{
    const double exposureUs = static_cast<double>(exposureLines_) * static_cast<double>(lineTimeNs()) / 1000.0;
    double scale = 2048.0 * (exposureUs / kMidScaleExposureUs) * (gain_ / kMidScaleGain);
    if (fpga_[kRegModeSwitch] != 0)
        scale *= kLowGainFactor;
    return scale;
}

void Model31E0::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    if (host().scene() == Scene::Ramp)
        renderRamp(format, frameNumber, data, length);
    else
        renderScene(format, frameNumber, data, length);
}

void Model31E0::onFrameProduced(uint32_t frameNumber)
{
    DefaultModel::onFrameProduced(frameNumber);
    // The picture exists once the frame is exposed. Built at the first
    // header request instead, the scene can take longer than the host waits
    // for a header (on a slow or instrumented build), and a triggered frame,
    // which no later request brings back, is lost.
    if (host().scene() == Scene::Chart) {
        if (chart_.empty())
            chart_ = chart::makeChart();
    } else if (host().scene() == Scene::Scene) {
        sceneReflectance();
    }
}

const std::vector<uint16_t>& Model31E0::sceneReflectance()
{
    if (reflectance_.empty()) {
        // A fixed test scene: soft diagonal bands under a vignette, with a
        // bright and a dark square, never fully black.
        reflectance_.resize(size_t(kSensorSize) * kSensorSize);
        const double centre = (kSensorSize - 1) / 2.0;
        std::vector<double> bands(2 * kSensorSize);  // along row + col
        std::vector<double> across(2 * kSensorSize); // along row - col
        std::vector<double> edge(kSensorSize);       // squared distance from the centre, per axis
        for (uint32_t i = 0; i < 2 * kSensorSize; ++i) {
            bands[i] = std::sin(i / 90.0);
            across[i] = std::cos((static_cast<double>(i) - kSensorSize) / 230.0);
        }
        for (uint32_t i = 0; i < kSensorSize; ++i) {
            const double d = (i - centre) / centre;
            edge[i] = d * d;
        }
        for (uint32_t row = 0; row < kSensorSize; ++row) {
            for (uint32_t col = 0; col < kSensorSize; ++col) {
                const double vignette = 1.0 - 0.35 * (edge[row] + edge[col]) / 2.0;
                double r = 0.55 + 0.3 * bands[row + col] * across[row + kSensorSize - col];
                if (row >= 400 && row < 700 && col >= 400 && col < 700)
                    r = 0.95;
                if (row >= 1300 && row < 1600 && col >= 1300 && col < 1600)
                    r = 0.12;
                r = std::clamp(r * vignette, 0.05, 1.0);
                reflectance_[size_t(row) * kSensorSize + col] = static_cast<uint16_t>(r * 65535.0);
            }
        }
    }
    return reflectance_;
}

void Model31E0::renderScene(const FrameFormat& format, uint32_t frameNumber, uint8_t* data, size_t length)
{
    const bool isChart = host().scene() == Scene::Chart;
    if (isChart && chart_.empty())
        chart_ = chart::makeChart();
    const std::vector<uint16_t>& reflectance = isChart ? chart_ : sceneReflectance();

    const uint32_t scale = static_cast<uint32_t>(std::clamp(isChart ? chartScale() : sceneScale(), 0.0, 65535.0));
    // Without the camera's internal correction (readout mode 0) every column
    // carries a small offset of its own: the fixed pattern the correction removes.
    const bool corrected = fpga_[kRegReadoutMode] != 0;
    const size_t rowBytes = size_t(format.width) * format.bytesPerSample;
    const uint32_t columns = format.x < kSensorSize ? std::min(format.width, kSensorSize - format.x) : 0;
    std::vector<uint16_t> columnOffset(columns, 0);
    if (!corrected) {
        for (uint32_t col = 0; col < columns; ++col)
            columnOffset[col] = static_cast<uint16_t>(ColumnOffset(format.x + col));
    }
    const uint16_t* offsets = columnOffset.data();
    std::vector<uint16_t> levels(format.bytesPerSample == 2 ? columns : 0);
    std::vector<uint16_t> changed(isChart ? kSensorSize : 0);
    for (uint32_t i = 0; i < format.height; ++i) {
        if ((i + 1) * rowBytes > length)
            break;
        // Rows leave the camera bottom row first.
        const uint32_t sensorRow = std::min(format.y + format.height - 1 - i, kSensorSize - 1);
        const uint16_t* source = &reflectance[size_t(sensorRow) * kSensorSize + format.x];
        if (isChart && chart::changingRow(sensorRow)) {
            chart::drawRow(sensorRow, frameNumber, &reflectance[size_t(sensorRow) * kSensorSize], changed.data());
            source = changed.data() + format.x;
        }
        uint8_t* out = data + i * rowBytes;
        if (format.bytesPerSample == 2) {
            // Levels go through a row of words so that the scaling runs on
            // whole vectors; the bytes leave little-endian.
            for (uint32_t col = 0; col < columns; ++col)
                levels[col] = static_cast<uint16_t>(
                    std::min<uint32_t>(((uint32_t{source[col]} * scale) >> 16) + offsets[col], 4095));
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, levels.data(), size_t(columns) * 2);
            } else {
                for (uint32_t col = 0; col < columns; ++col) {
                    out[2 * col] = static_cast<uint8_t>(levels[col] & 0xFF);
                    out[2 * col + 1] = static_cast<uint8_t>(levels[col] >> 8);
                }
            }
        } else {
            for (uint32_t col = 0; col < columns; ++col) {
                const uint32_t level = std::min<uint32_t>(((uint32_t{source[col]} * scale) >> 16) + offsets[col], 4095);
                out[col] = static_cast<uint8_t>(level >> 4);
            }
        }
    }
}

std::unique_ptr<CameraModel> createModel31E0(ModelHost& host) { return std::make_unique<Model31E0>(host); }

} // namespace sim
