/*
 * Models the IMX binning chips by turning their byte registers into a picture, a frame period and
 * a light level. The constructor picks the sensor size from the product id. frameFormat reads the
 * read mode and window registers; readout combines the read direction, binning, exposure, gain and
 * black level. renderFrame hands the format and readout to renderChipFrame. framePeriodUs uses
 * frameFormat's height as the shortest frame length. Each value is derived from the chip registers
 * at the moment of the call, so nothing is cached between register writes and frames.
 */
#include "sim/ModelImx273.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint16_t kWindowEnable = 0x0500;
constexpr uint16_t kReadMode = 0x020D;
constexpr uint16_t kDirection = 0x020E;
constexpr uint16_t kColumnPosition = 0x0510;
constexpr uint16_t kRowPosition = 0x0512;
constexpr uint16_t kWidth = 0x0514;
constexpr uint16_t kHeight = 0x0516;
constexpr uint16_t kVmax = 0x0210;
constexpr uint16_t kHmax = 0x0214;
constexpr uint16_t kShutter = 0x028D;
constexpr uint16_t kGainLow = 0x0404;
constexpr uint16_t kGainHigh = 0x0405;
constexpr uint16_t kBlackLow = 0x0454;

constexpr uint8_t kBinMode1 = 0x11;
constexpr uint8_t kBinMode2 = 0x22;
constexpr uint32_t kColumnMargin = 8;
constexpr uint32_t kRowMargin = 4;
// Power-up frame: the chip's own VMAX/HMAX before anyone writes them.
constexpr uint32_t kPowerUpHmax = 286;
// Binning adds the two rows of a cell and averages its two columns.
constexpr double kBinningGain = 2.0;

struct ChipSize {
    uint16_t productId;
    uint32_t width, height;
};
constexpr ChipSize kSizes[] = {{0x3300, 1440, 1080}, {0x32E0, 2848, 2848}, {0x32F0, 2848, 2848}};

} // namespace

// Unknown product ids keep the 1440 x 1080 default; if an id were listed twice, the last matching
// entry would win.
ModelImxBinning::ModelImxBinning(ModelHost& host) : ModelImx(host), fullWidth_(1440), fullHeight_(1080)
{
    for (const ChipSize& s : kSizes) {
        if (s.productId == host.productId()) {
            fullWidth_ = s.width;
            fullHeight_ = s.height;
        }
    }
}

FrameFormat ModelImxBinning::frameFormat() const
{
    FrameFormat format;
    format.bytesPerSample = fpga(0x3C) == 2 ? 2 : 1;
    const uint8_t mode = chipRegister(kReadMode);
    // Binning ignores the window registers and always outputs half the full sensor in each
    // direction, starting at 0, 0.
    if (mode == kBinMode1 || mode == kBinMode2) {
        format.width = fullWidth_ / 2;
        format.height = fullHeight_ / 2;
        return format;
    }
    const uint8_t enable = chipRegister(kWindowEnable);
    uint32_t width = fullWidth_;
    uint32_t height = fullHeight_;
    uint32_t x = 0;
    uint32_t y = 0;
    if (enable & 1) {
        width = chipValue(kWidth, 2) & 0x1FFF;
        const uint32_t position = chipValue(kColumnPosition, 2) & 0x1FFF;
        // Counted from the far edge: position = W - x - width + 8.
        const int64_t first = int64_t(fullWidth_) + kColumnMargin - position - width;
        x = static_cast<uint32_t>(std::clamp<int64_t>(first, 0, fullWidth_));
    }
    if (enable & 2) {
        height = chipValue(kHeight, 2) & 0x0FFF;
        const uint32_t position = chipValue(kRowPosition, 2) & 0x0FFF;
        const int64_t first = int64_t(fullHeight_) + kRowMargin - position - height;
        y = static_cast<uint32_t>(std::clamp<int64_t>(first, 0, fullHeight_));
    }
    // The chip reads no further than its edge.
    format.width = std::min(width, fullWidth_ - x);
    format.height = std::min(height, fullHeight_ - y);
    format.x = x;
    format.y = y;
    return format;
}

uint32_t ModelImxBinning::exposureLines() const
{
    const uint32_t vmax = chipValue(kVmax, 3) & 0xFFFFF;
    const uint32_t shs = chipValue(kShutter, 3) & 0xFFFFF;
    // If SHS is at or beyond VMAX, the exposure is zero lines instead of wrapping around as an
    // unsigned number.
    return shs < vmax ? vmax - shs : 0;
}

double ModelImxBinning::exposureUs() const
{
    uint32_t hmax = chipValue(kHmax, 2);
    // A zero HMAX means it was never written, so the chip's power-up line length applies.
    if (hmax == 0)
        hmax = kPowerUpHmax;
    // Example: VMAX 1125 and SHS 125 give 1000 lines; HMAX 286 is 286 / 75 = 3.813 us per line,
    // which gives 3813.3 + 14.26 = 3827.6 us.
    return exposureLines() * (hmax / kLineClockMHz) + kShutterOffsetUs;
}

uint32_t ModelImxBinning::gainSteps() const
{
    return static_cast<uint32_t>(chipRegister(kGainHigh) & 1) << 8 | chipRegister(kGainLow);
}

ChipReadout ModelImxBinning::readout() const
{
    ChipReadout r;
    const uint8_t direction = chipRegister(kDirection);
    r.mirrorRows = (direction & 1) != 0;
    r.mirrorColumns = (direction & 2) != 0;
    const uint8_t mode = chipRegister(kReadMode);
    const bool binning = mode == kBinMode1 || mode == kBinMode2;
    r.binning = binning ? 2 : 1;
    // The 0.1 dB steps become an amplitude factor as 10^(steps/200), so 200 steps (20 dB) multiply
    // the level by 10.
    r.level = lightLevel(exposureUs(), std::pow(10.0, gainSteps() / 200.0), kCountsPerUs) *
              (binning ? kBinningGain : 1.0);
    r.blackLevel = chipValue(kBlackLow, 2) & 0x0FFF;
    return r;
}

uint32_t ModelImxBinning::framePeriodUs() const
{
    uint32_t hmax = chipValue(kHmax, 2);
    if (hmax == 0)
        hmax = kPowerUpHmax;
    // A VMAX shorter than the window is stretched to the window height. The period is truncated to
    // whole microseconds and never drops below 1.
    const uint32_t vmax = std::max<uint32_t>(chipValue(kVmax, 3) & 0xFFFFF, frameFormat().height);
    return std::max<uint32_t>(static_cast<uint32_t>(vmax * (hmax / kLineClockMHz)), 1);
}

void ModelImxBinning::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    renderChipFrame(host().scene(), format, frameNumber, readout(), data, length);
}

std::unique_ptr<CameraModel> createModelImxBinning(ModelHost& host) { return std::make_unique<ModelImxBinning>(host); }

} // namespace sim
