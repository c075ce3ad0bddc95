// Bayer demosaic and automatic white balance.
//
// The mosaic phase of a pixel at memory row y, column x is
// ((y + ry) mod 2, (x + rx) mod 2), with (ry, rx) chosen by the BayerMode:
// 0 -> (0, 0), 1 -> (1, 0), 2 -> (0, 1), 3 -> (1, 1). Phase (0, 0) and (1, 1)
// are green, (0, 1) blue, (1, 0) red; so mode 0 has G B G B ... on even rows
// and R G R G ... on odd rows.
//
// Each output pixel is computed for the centre of the 2 x 2 quad whose
// bottom-right corner it is: green as the mean of the quad's two greens, red
// and blue as bilinear sums (weights 9, 3, 3, 1) of the four nearest samples,
// scaled by integer gains. The two outer rows and columns use same-phase
// neighbours from inside the picture in place of those that would lie outside.
#pragma once

#include <cstdint>

#include "imaging/DibImage.h"
#include "imaging/PixelOps.h"

namespace imaging {

struct BayerPhase {
    int32_t rowOffset = 0;
    int32_t colOffset = 0;
};

// (ry, rx) of a BayerMode; modes outside 0..3 use their two low bits.
BayerPhase BayerPhaseOf(int32_t bayerMode);

// Integer factor of a gain in percent: int(gain * 1.28), so 100 % is 128.
int32_t DemosaicGainFactor(int32_t gainPercent);

// Pixel operations: raw 8-bit -> 24/32-bit, raw 16-bit -> 48/64-bit. p1 is
// the BayerMode, p2 packs the red factor in bits 0-15 and the blue factor in
// bits 16-31 (DemosaicGainFactor). Interior pass, then border pass. The
// fourth channel of 32/64-bit pixels is not written.
int Demosaic8(const PixelOpArgs& a);
int Demosaic16(const PixelOpArgs& a);

// Sums and counts of the samples of each colour, both greens together.
struct WhiteBalanceSums {
    uint64_t red = 0, green = 0, blue = 0;
    uint64_t redCount = 0, greenCount = 0, blueCount = 0;
};

// Pixel operations over a raw image (8- or 16-bit); p1 is the BayerMode and
// out a WhiteBalanceSums that receives the sums.
int MeasureWhiteBalance8(const PixelOpArgs& a);
int MeasureWhiteBalance16(const PixelOpArgs& a);

// White-balance gains in percent.
struct BayerGains {
    int32_t red = 100;
    int32_t green = 100;
    int32_t blue = 100;
};

// Gains that bring the red and blue means to the green mean: green 100, red
// and blue at most 400. Returns false and leaves gains alone when a colour has
// no samples or a mean of 0 (nothing sensible to divide by).
bool WhiteBalanceFromSums(const WhiteBalanceSums& sums, BayerGains& gains);

// Measures a whole raw image and updates gains (see WhiteBalanceFromSums).
bool MeasureWhiteBalance(const CDibImage& raw, int32_t bayerMode, BayerGains& gains);

// Demosaics the whole raw image into dst (same size; 8 -> 24/32 bits or
// 16 -> 48/64 bits) with the red and blue gains in percent. Returns 0 on a
// size or depth mismatch.
int DemosaicImage(CDibImage& dst, const CDibImage& raw, int32_t bayerMode, int32_t gainRed, int32_t gainBlue);

}  // namespace imaging
