// Corrections of the raw frame before it is converted: the configured
// defect list, the flat field against dark and white references, the dot
// (defect pixel) filter, the per-phase gray gains of gray mode 1 and the
// software mirror.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/DibImage.h"

namespace imaging {

// Sensor size that reference images, defect lists and windows refer to.
constexpr int32_t kSensorSize = 2048;

// The capture window on the sensor, as the camera was programmed.
struct CaptureWindow {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = kSensorSize;
    int32_t height = kSensorSize;
    // Sub-sample code: 1/17 halve, 2/18 quarter, 3/19 eighth the frame size.
    int32_t subsample = 0;
};

// Frame size that a window delivers after sub-sampling.
int32_t SubsampleDivisor(int32_t subsample);

// ---- defect list ----

struct DefectPoint {
    int32_t x = 0;  // sensor column 0..2047
    int32_t y = 0;  // sensor row 0..2047
};

struct DefectListGeometry {
    CaptureWindow window;
    bool canWindowH = false;  // the camera windows columns itself
    bool canWindowV = false;  // the camera windows rows itself
    bool mirrorH = false;     // the camera mirrors columns (flag set and supported)
    bool mirrorV = false;     // the camera mirrors rows (flag set and supported)
};

// Replaces each listed pixel that lies in the captured window by the integer
// mean of the nearest unlisted pixels to its left, right, above and below
// (each searched to the image edge; unchanged when none). Sensor rows are
// counted from the end of the frame. Entries that land outside the frame are
// skipped. 8- and 16-bit frames.
void CorrectDefectList(CDibImage& raw, const DefectPoint* points, size_t count, const DefectListGeometry& geometry);

// ---- flat field ----

// Flat-field correction of rows and columns [b, n - b) of the window's frame
// (b = 2 when the window spans the whole sensor width or height, else 0)
// against the references at (window.y + r, window.x + c):
//   8-bit:  L != D: v = clamp(((v - D) * 256) / (L - D), 0, 255)
//   16-bit: L >  D: v = clamp(((v - D) * 4096) / (L - D), 0, 4095) * 16
// dark and white have the depth of raw. Positions outside either reference
// are left alone. Returns 0 on a depth mismatch.
int ApplyFlatField(CDibImage& raw, const CDibImage& dark, const CDibImage& white, const CaptureWindow& window);

// ---- dot filter ----

// Threshold of the dot filter by sample depth.
constexpr int32_t kDotThreshold8 = 30;
constexpr int32_t kDotThreshold16 = 480;

// Flags every pixel of rows and columns 4 .. n - 5 that a defect map marks
// (hot or dead non-zero at the window position, as the flat field reads its
// references) or whose value differs from the mean of its four direct
// neighbours by the threshold or more; then replaces each flagged pixel by the
// integer mean of the nearest unflagged pixels left, right, above and below.
// hot and dead may be null (no map). flags is scratch memory kept by the
// caller between frames.
void ApplyDotFilter(CDibImage& raw, const CDibImage* hot, const CDibImage* dead, const CaptureWindow& window,
                    std::vector<uint8_t>& flags);

// ---- gray mode 1 ----

// Gains (factor gain / 128) and offsets per gray phase. Phases by memory row
// and column parity after the BayerMode: (0,0) G1, (0,1) R, (1,0) B, (1,1) G2.
struct GrayGains {
    int32_t gainR = 128, gainG1 = 128, gainG2 = 128, gainB = 128;
    int32_t offsetR = 0, offsetG1 = 0, offsetG2 = 0, offsetB = 0;
};

// Sets the gains so that every phase's mean meets the G1 mean: G1 128, the
// others int(mean(G1) / mean(phase) * 128). Only samples whose first byte s
// has 0 < s < 255 count (16-bit frames thus measure their low byte). A phase
// without samples or with a mean of 0 keeps its gain; without G1 samples
// nothing changes and the result is false.
bool MeasureGrayGains(const CDibImage& raw, int32_t bayerMode, GrayGains& gains);

// True when gray mode 1 would leave the frame as it is (gains R, G1, G2, B and
// offsets R, G1, G2 all 128).
bool GrayGainsSkip(const GrayGains& gains);

// out = clamp(offset + (gain * s) / 128, 0, maxValue) per phase.
void ApplyGrayGains(CDibImage& raw, int32_t bayerMode, const GrayGains& gains, int32_t maxValue);

// ---- mirror ----

// Turns a raw frame in software: horizontal reverses every row, vertical
// reverses the row order, both turn the picture by 180 degrees.
void MirrorRaw(CDibImage& raw, bool horizontal, bool vertical);

}  // namespace imaging
