// Simulated cameras of the IMX chips with binning read modes (0x3300 at
// 1440 x 1080; 0x32E0 and 0x32F0 at 2848 x 2848). The chip, not the FPGA,
// decides the picture:
// - window: enable bits in 0x0500 (bit 0 columns, bit 1 rows); position
//   counted from the far corner, 0x0510/0x0511 columns (+8) and 0x0512/0x0513
//   rows (+4); size 0x0514/0x0515 and 0x0516/0x0517; read mode 0x020D 0x11 or
//   0x22 bins 2 x 2 over the whole sensor (vertical pairs add, horizontal
//   pairs average: twice the level);
// - frame length VMAX 0x0210-0x0212 (20 bits), line length HMAX 0x0214/0x0215
//   in 75 MHz clocks, shutter SHS 0x028D-0x028F (20 bits): the exposure is
//   VMAX - SHS lines plus a fixed 14.26 us;
// - gain 0x0404 (bits 0-7) and 0x0405 bit 0 (bit 8) in 0.1 dB steps;
// - black level 0x0454/0x0455 (12 bits), added to every sample;
// - read direction 0x020E: bit 0 rows reversed, bit 1 columns reversed.
#pragma once

#include "sim/FamilyPicture.h"
#include "sim/ModelFamilies.h"

namespace sim {

class ModelImxBinning : public ModelImx {
public:
    static constexpr double kShutterOffsetUs = 14.26;
    static constexpr double kLineClockMHz = 75.0;
    // 12-bit counts per microsecond of exposure at 0 dB.
    static constexpr double kCountsPerUs = 0.4;

    explicit ModelImxBinning(ModelHost& host);

    FrameFormat frameFormat() const override;
    uint32_t framePeriodUs() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    // What the chip does with its registers now.
    ChipReadout readout() const;
    uint32_t exposureLines() const;
    double exposureUs() const;
    uint32_t gainSteps() const;

private:
    uint32_t fullWidth_;
    uint32_t fullHeight_;
};

std::unique_ptr<CameraModel> createModelImxBinning(ModelHost& host);

} // namespace sim
