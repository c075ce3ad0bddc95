// Per-frame picture adjustments on a result image: gamma, contrast and
// brightness through per-sample tables, sharpness (unsharp mask from a copy
// of the picture) and hue/saturation on colour pixels.
//
// Gray pictures have one sample per pixel; colour pictures three (B, G, R),
// and the fourth channel of 32- and 64-bit pixels is left alone unless said
// otherwise. 8-bit samples run from 0 to 255, 16-bit ones from 0 to 65535.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/DibImage.h"
#include "imaging/PixelOps.h"

namespace imaging {

// Largest sample of an image's depth: 65535 for 16/48/64 bits, else 255.
int32_t MaxSampleOf(const CDibImage& img);

// Tables of maxValue + 1 entries (maxValue 255 or 65535).
// gamma in hundredths: lut[i] = min(int(pow(i / M, 100 / gamma) * M), M),
// lut[0] = 0; gamma 0 keeps only the maximum.
void BuildGammaTable(int32_t gamma, int32_t maxValue, std::vector<uint16_t>& table);
// contrast -127..127: a linear stretch that sends [C, M - C] to [0, M] (the
// 16-bit form works with C * 256).
void BuildContrastTable(int32_t contrast, int32_t maxValue, std::vector<uint16_t>& table);
// brightness -255..255: factor 1 + B / 25.5 above 0, 1 - |B| / 255 below.
void BuildBrightnessTable(int32_t brightness, int32_t maxValue, std::vector<uint16_t>& table);

// Pixel operation, in place: every colour sample s becomes table[s].
// context: const uint8_t[256] for 8-bit samples, const uint16_t[65536] for
// 16-bit samples (the depth follows the pixel size).
int LookupSamples(const PixelOpArgs& a);
// The same for pictures whose every byte is a colour sample (8 and 24 bits),
// two samples per lookup. context: const uint16_t[65536] where entry
// (hi << 8 | lo) holds table[lo] | table[hi] << 8.
int LookupSamplePairs(const PixelOpArgs& a);

// Runs a table built for img's depth over img. table has MaxSampleOf(img) + 1
// entries.
void ApplySampleTable(CDibImage& img, const std::vector<uint16_t>& table);

// Unsharp mask of the interior (rows and columns 2 .. n - 3) of result from
// source (a copy of result, same size and depth): blur = mean of the 4 x 4
// block of source rows y-2..y+1, columns x-2..x+1 (sum >> 4);
// out = clamp(src + (S * (src - blur)) / 10, 0, M). The two-pixel border
// keeps its values. Returns 0 on a size or depth mismatch.
int ApplySharpness(CDibImage& result, const CDibImage& source, int32_t sharpness);

// Hue rotation and saturation change of 24/32/48/64-bit pictures (integer
// HSL with 1530 hue units per turn). Keeps its saturation tables and rebuilds
// them only when the saturation changes.
class CHueSaturation {
public:
    CHueSaturation();
    // Hue in degrees (-360..360) as an offset of 0..1529 hue units.
    static int32_t HueOffset(int32_t hue);
    // Transforms every pixel of img in place. 48/64-bit channels enter as
    // s >> 8 and leave as the 8-bit result << 8; the fourth channel of
    // 64-bit pixels becomes 0. Returns 0 for gray images.
    int apply(CDibImage& img, int32_t hue, int32_t saturation);
    // One 8-bit pixel, for tests and other callers with their own loops.
    void transform(uint8_t& b, uint8_t& g, uint8_t& r, int32_t hueOffset) const;
    void setSaturation(int32_t saturation);

private:
    int32_t saturation_ = 0x7FFFFFFF;  // no table built yet
    int32_t satTable_[256];
    int32_t recipTable_[256];
};

}  // namespace imaging
