/*
 * Maps USB product ids to capability bit sets through a fixed table and derives frame buffer sizes
 * from a window's geometry. productFlags scans the table linearly, and frameSizes asks it through
 * hasFlag whether a model sends three bytes per pixel, so every size decision follows the same
 * row.
 */
#include "camera/ProductTable.h"

#include <array>

namespace camera {

namespace {

// One table row: a product id and the ProductFlag bits that hold for it, ORed together.
struct ProductRow {
    int32_t productId;
    uint32_t flags;
};

// Flag set shared by the four rows 0x3260 through 0x3290.
constexpr uint32_t kCorrectionD1Group = kCorrectionRegD1 | kBitDepthFirst | kVersionedTrigger;

// Each id appears once. A second row for the same id would never be reached, because the scan
// returns on the first match. Ids without a row, such as 0x3020, get no flags.
constexpr std::array kProducts{
    ProductRow{0x3030, kFourByteTrigger},
    ProductRow{0x3042, kNoFpga},
    ProductRow{0x3050, kFourByteTrigger},
    ProductRow{0x30F0, kTriggerReg30},
    ProductRow{0x3100, kResetPipeOnRestart | kBitDepthFirst | kTriggerReg30},
    ProductRow{0x3130, kResetPipeOnRestart | kThreeBytesPerPixel},
    ProductRow{0x3150, kResetPipeOnRestart | kCorrectionReg90 | kMaskedTrigger},
    ProductRow{0x3170, kResetPipeOnRestart | kCorrectionReg90 | kMaskedTrigger},
    ProductRow{0x3180, kSerialLink},
    ProductRow{0x3190, kTriggerFailureFatal},
    ProductRow{0x31B0, kResetPipeOnRestart | kBitDepthFirst},
    ProductRow{0x31B4, kResetPipeOnRestart | kBitDepthFirst},
    ProductRow{0x31C0, kResetPipeOnRestart | kBitDepthFirst},
    ProductRow{0x31C4, kResetPipeOnRestart | kBitDepthFirst},
    ProductRow{0x31E0, kResetPipeOnRestart | kWindowRegs9A},
    ProductRow{0x3220, kCorrectionReg90},
    ProductRow{0x3260, kCorrectionD1Group},
    ProductRow{0x3270, kCorrectionD1Group},
    ProductRow{0x3280, kCorrectionD1Group},
    ProductRow{0x3290, kCorrectionD1Group},
    ProductRow{0x32A0, kResetPipeOnRestart | kBitDepthFirst},
    ProductRow{0x32D0, kResetPipeOnRestart | kWindowRegs9A},
    ProductRow{0x32E0, kBitDepthFirst},
    ProductRow{0x32F0, kBitDepthFirst},
    ProductRow{0x3300, kBitDepthFirst},
    ProductRow{0x3310, kCommandRead | kNoWindowRegs},
    ProductRow{0x3320, kCommandRead | kNoWindowRegs},
    ProductRow{0x3340, kCommandRead | kNoWindowRegs | kResetPipeOnRestart},
    ProductRow{0x3360, kBitDepthFirst},
    ProductRow{0x3370, kBitDepthFirst},
    ProductRow{0x3380, kBitDepthFirst | kHeaderFailureFatal},
};

} // namespace

// Linear scan that returns the first matching row's flags. An unknown id returns 0, so hasFlag is
// false for every flag of such a product.
uint32_t productFlags(int32_t productId)
{
    for (const ProductRow& row : kProducts) {
        if (row.productId == productId)
            return row.flags;
    }
    return 0;
}

FrameSizes frameSizes(int32_t productId, uint32_t width, uint32_t height, uint32_t sampleWidth)
{
    FrameSizes sizes{};
    // Sample widths 1 and 2 give two bytes per sample; every other value, 0 included, gives one.
    sizes.bytesPerSample = (sampleWidth == 1 || sampleWidth == 2) ? 2 : 1;
    const uint64_t factor = hasFlag(productId, kThreeBytesPerPixel) ? 3 : 1;
    const uint64_t b = sizes.bytesPerSample;
    // Multiplied in 64 bits and only then narrowed to 32 bits.
    sizes.frameSize = static_cast<uint32_t>(uint64_t{width} * height * b * factor);
    // Example: a 100 x 100 window with sampleWidth 0 gives b = 1, frameSize 10000 and grown = 228
    // * 228 = 51984, which rounds up to 7 blocks of 8192 = 57344. A three-byte model gets 30000
    // and 172032.
    const uint64_t grown = (uint64_t{height} + 128) * (uint64_t{width} + 128) * b;
    // Adding 8191 and clearing the low 13 bits rounds up to a multiple of 8192. The factor 3 is
    // applied after rounding, so the result stays a multiple of 8192.
    sizes.capacity = static_cast<uint32_t>(((grown + 8191) & ~uint64_t{8191}) * factor);
    return sizes;
}

} // namespace camera
