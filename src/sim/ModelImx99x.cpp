/*
 * Models the IMX99x cameras from their chip and FPGA registers: picture window, binning, exposure,
 * gain, read direction and frame period. It also models a temperature sensor whose die value
 * follows the FPGA cooler bit. The value is copied into the chip's reading registers only on a
 * rising edge of the latch bit. The exposure and the trigger mode come from the FPGA while
 * register 0x58 holds 2, and from the chip's VMAX, SHS and HMAX otherwise. Chip writes sent to the
 * sensor's bus address are logged, one entry per register byte.
 */
#include "sim/ModelImx99x.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint8_t kFpgaVersionLow = 0x10;
constexpr uint8_t kFpgaVersionHigh = 0x11;
// A camera on the desk: 25 degrees.
constexpr double kRoomCelsius = 25.0;
constexpr uint8_t kFpgaTriggerRun = 0x58;
constexpr uint8_t kTriggerRunning = 2;

constexpr uint16_t kReadMode = 0x023C;
constexpr uint16_t kWindowMode = 0x0304;
// x, y, width, height: low byte, then the high bits (bits 8-11; a 2560-column
// chip needs four of them).
constexpr uint16_t kWindow = 0x0320;
constexpr uint16_t kVmax = 0x02D4;
constexpr uint16_t kHmax = 0x02D8;
constexpr uint16_t kShutter = 0x0440;
constexpr uint16_t kGainLow = 0x0714;
constexpr uint16_t kGainHigh = 0x0715;
constexpr uint16_t kDirection = 0x0404;
constexpr uint8_t kBinMode = 0x11;
constexpr uint8_t kReducedHeight = 2;
constexpr uint32_t kReducedRowShift = 4;
constexpr uint32_t kPowerUpHmax = 972;
constexpr double kBinningGain = 2.0;

struct ChipSize {
    uint16_t productId;
    uint32_t width, height;
};
constexpr ChipSize kSizes[] = {{0x3260, 1280, 1024}, {0x3270, 1280, 1024}, {0x3280, 640, 512},
                               {0x3290, 640, 512},   {0x3370, 2560, 2048}, {0x3380, 2560, 2048}};

} // namespace

ModelImx99x::ModelImx99x(ModelHost& host) : ModelImx(host)
{
    // This must run first, so that temperatureBits_ holds a reading before any latch copies it.
    setTemperature(kRoomCelsius);
    for (const ChipSize& s : kSizes) {
        if (s.productId == host.productId()) {
            fullWidth_ = s.width;
            fullHeight_ = s.height;
        }
    }
    // Power-up window: the whole sensor.
    const uint32_t window[] = {0, 0, fullWidth_, fullHeight_};
    for (int i = 0; i < 4; ++i) {
        // Each window field is two registers, low byte first; for example, a width of 2560 is
        // stored as 0x00 and 0x0A.
        setChipRegister(static_cast<uint16_t>(kWindow + 2 * i), static_cast<uint8_t>(window[i]));
        setChipRegister(static_cast<uint16_t>(kWindow + 2 * i + 1), static_cast<uint8_t>(window[i] >> 8));
    }
}

bool ModelImx99x::writeFpga(uint8_t reg, uint8_t value)
{
    // The cooler state is taken before the base write so that only an actual on/off change moves
    // the die temperature.
    const bool wasCooling = coolerOn();
    if (!ModelImx::writeFpga(reg, value))
        return false;
    if (coolerOn() != wasCooling) {
        // The die follows the cooler; the next latch reads the new value.
        const int16_t bits = static_cast<int16_t>(static_cast<uint16_t>(temperatureBits_ << 4)) >> 4;
        const double celsius = bits / 8.0 + (coolerOn() ? -kCoolingDelta : kCoolingDelta);
        setTemperature(celsius);
    }
    return true;
}

FrameFormat ModelImx99x::frameFormat() const
{
    FrameFormat format;
    format.bytesPerSample = fpga(0x3C) == 2 ? 2 : 1;
    const bool binning = chipRegister(kReadMode) == kBinMode;
    const uint32_t scale = binning ? 2 : 1;
    auto field = [&](int i) { return chipValue(static_cast<uint16_t>(kWindow + 2 * i), 2) & 0x0FFF; };
    uint32_t x = field(0);
    uint32_t y = field(1);
    uint32_t width = field(2);
    uint32_t height = field(3);
    // With reduced height, the row start moves 4 rows toward the top. Starts below 4 stop at row 0
    // and do not wrap.
    if (chipRegister(kWindowMode) == kReducedHeight)
        y = y >= kReducedRowShift ? y - kReducedRowShift : 0;
    // The chip reads no further than its edge.
    x = std::min(x, fullWidth_);
    y = std::min(y, fullHeight_);
    format.x = x;
    format.y = y;
    // Under binning, the size counts output pixels, so the room left after x is halved. For
    // example, x = 0 on 1280 columns allows at most 640.
    format.width = std::min(width, (fullWidth_ - x) / scale);
    format.height = std::min(height, (fullHeight_ - y) / scale);
    return format;
}

uint32_t ModelImx99x::exposureLines() const
{
    const uint32_t vmax = chipValue(kVmax, 3);
    const uint32_t shs = chipValue(kShutter, 3);
    return shs < vmax ? vmax - shs : 0;
}

double ModelImx99x::exposureUs() const
{
    if (fpga(kFpgaTriggerRun) == kTriggerRunning) {
        // Triggered, the FPGA times the exposure: lines in 0x85/0x86/0x9B of
        // 0x54/0x55 pixel clocks.
        const uint32_t lines = fpga(0x85) | fpga(0x86) << 8 | fpga(0x9B) << 16;
        const uint32_t clocks = fpga(0x54) | fpga(0x55) << 8;
        return lines * (clocks / kPixelClockMHz) + kShutterOffsetUs;
    }
    uint32_t hmax = chipValue(kHmax, 2);
    if (hmax == 0)
        hmax = kPowerUpHmax;
    return exposureLines() * (hmax / kLineClockMHz) + kShutterOffsetUs;
}

uint32_t ModelImx99x::gainSteps() const
{
    return static_cast<uint32_t>(chipRegister(kGainHigh) & 1) << 8 | chipRegister(kGainLow);
}

ChipReadout ModelImx99x::readout() const
{
    ChipReadout r;
    const uint8_t direction = chipRegister(kDirection);
    r.mirrorRows = (direction & 1) != 0;
    r.mirrorColumns = (direction & 2) != 0;
    const bool binning = chipRegister(kReadMode) == kBinMode;
    r.binning = binning ? 2 : 1;
    r.level = lightLevel(exposureUs(), std::pow(10.0, gainSteps() / 200.0), kCountsPerUs) *
              (binning ? kBinningGain : 1.0);
    return r;
}

uint32_t ModelImx99x::framePeriodUs() const
{
    uint32_t hmax = chipValue(kHmax, 2);
    if (hmax == 0)
        hmax = kPowerUpHmax;
    const uint32_t vmax = std::max<uint32_t>(chipValue(kVmax, 3), frameFormat().height);
    return std::max<uint32_t>(static_cast<uint32_t>(vmax * (hmax / kLineClockMHz)), 1);
}

void ModelImx99x::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    renderChipFrame(host().scene(), format, frameNumber, readout(), data, length);
}

void ModelImx99x::setTemperature(double celsius)
{
    const long eighths = std::lround(celsius * 8.0);
    // The reading is stored as 12-bit two's complement eighths of a degree: 25 C becomes 200
    // (0x0C8), and -5 C becomes -40, stored as 0xFD8.
    setTemperatureBits(static_cast<uint16_t>(eighths & 0x0FFF));
}

void ModelImx99x::setFpgaVersion(uint16_t version)
{
    setFpga(kFpgaVersionLow, static_cast<uint8_t>(version));
    setFpga(kFpgaVersionHigh, static_cast<uint8_t>(version >> 8));
}

bool ModelImx99x::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    // The latch bit is read before the write, so only a write that sets it from clear counts as a
    // new sample.
    const bool wasLatched = (chipRegister(kTemperatureLatch) & 1) != 0;
    if (!ModelImx::i2cWrite(address, data, length))
        return false;
    // Masking bit 0 matches the device address with either value of its lowest bit. The first two
    // data bytes are the starting register, high byte first, and each following byte goes to the
    // next register.
    if ((address & 0xFE) == kBusAddress) {
        for (uint32_t i = 2; i < length; ++i)
            chipLog_.push_back({static_cast<uint16_t>((data[0] << 8 | data[1]) + i - 2), data[i]});
    }
    const bool latched = (chipRegister(kTemperatureLatch) & 1) != 0;
    if (latched && !wasLatched) {
        // The sensor samples once per latch; the reading stays until the next.
        setChipRegister(kTemperatureLow, static_cast<uint8_t>(temperatureBits_));
        setChipRegister(kTemperatureHigh, static_cast<uint8_t>(temperatureBits_ >> 8));
        ++latches_;
    }
    return true;
}

// A running FPGA trigger forces trigger mode even when the base model would report free-running.
bool ModelImx99x::triggerMode() const { return fpga(kFpgaTriggerRun) == kTriggerRunning || ModelImx::triggerMode(); }

std::unique_ptr<CameraModel> createModelImx99x(ModelHost& host) { return std::make_unique<ModelImx99x>(host); }

} // namespace sim
