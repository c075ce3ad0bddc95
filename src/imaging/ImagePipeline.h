// The per-frame image pipeline: everything that happens to a raw frame
// between the camera core and the caller, in one fixed order:
//   1. defect-list correction (config filter)
//   2. automatic iris measurement
//   3. flat field (mask filter), then dot filter, under the mask lock
//   4. gray mode 1 or 2 (8- and 16-bit gray modes only)
//   5. software mirror of what the camera does not mirror itself
//   6. demosaic into the colour result (colour modes), with automatic white
//      balance when asked for
//   7. hue and saturation (colour modes)
//   8. gamma, 9. contrast, 10. sharpness, 11. brightness
// Steps whose parameter is neutral are skipped, so a frame with every
// parameter neutral leaves the pipeline exactly as it was converted.
//
// The pipeline owns no frames and no settings. The instance fills a
// PipelineParams with its current values and borrowed images and calls
// processFrame under its frame lock; values that the pipeline measures
// (white-balance and gray gains, counters) come back in the same struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/Adjustments.h"
#include "imaging/AutoIris.h"
#include "imaging/Corrections.h"
#include "imaging/DibImage.h"

namespace platform {
class CriticalSection;
}

namespace imaging {

// Colour-mode codes: 8, 16, 24, 32, 48 and 64 bits per pixel.
enum ColorModeCode : int32_t {
    kColorMono8 = 0,
    kColorMono16 = 1,
    kColorRgb24 = 2,
    kColorRgb32 = 3,
    kColorRgb48 = 4,
    kColorRgb64 = 5,
};

// Bits per pixel of a colour-mode code (0 for an unknown code) and back (-1).
int32_t BitsOfColorMode(int32_t code);
int32_t ColorModeOfBits(int32_t bits);
// True for codes whose raw frame is 16-bit (1, 4, 5).
bool ColorModeUses16BitRaw(int32_t code);

// Mask references of the flat field and defect maps of the dot filter, each
// 2048 x 2048; borrowed, read under the mask lock. A null or empty image
// disables what needs it (no flat field without both references of the
// frame's depth; no map test without maps).
struct MaskReferences {
    const CDibImage* dark8 = nullptr;
    const CDibImage* white8 = nullptr;
    const CDibImage* dark16 = nullptr;
    const CDibImage* white16 = nullptr;
    const CDibImage* hot8 = nullptr;
    const CDibImage* dead8 = nullptr;
    const CDibImage* hot16 = nullptr;
    const CDibImage* dead16 = nullptr;
};

// What the instance hands in for one frame. Values marked in/out may be
// changed by the pipeline; the instance copies them back afterwards.
struct PipelineParams {
    // Colour-mode code 0..5.
    int32_t colorMode = kColorMono8;

    // Images, borrowed. raw: the frame (8-bit for codes 0, 2, 3; 16-bit for
    // 1, 4, 5), already repacked to its stride. result: the image of the
    // code (raw itself for 0 and 1; 24/32/48/64-bit of raw's size
    // otherwise). grayScratch: a 24-bit image of raw's size for gray mode 2.
    // sharpenSource: an image like result for sharpness.
    CDibImage* raw = nullptr;
    CDibImage* result = nullptr;
    CDibImage* grayScratch = nullptr;
    CDibImage* sharpenSource = nullptr;

    // Adjustments (neutral values skip the step).
    int32_t brightness = 0;   // -255..255
    int32_t contrast = 0;     // -127..127
    int32_t hue = 0;          // -360..360 degrees
    int32_t saturation = 0;   // -255..255
    int32_t sharpness = 0;    // 0..30 tenths
    int32_t gamma = 100;      // 0..200 hundredths

    // White balance. Gains in percent 0..400 (in/out: the automatic
    // measurement stores its result here).
    int32_t bayerGainRed = 100;
    int32_t bayerGainGreen = 100;
    int32_t bayerGainBlue = 100;
    // in/out: measure before every demosaic while non-zero. With
    // bayerAutoOnce set, one measurement clears both.
    int32_t bayerGainAuto = 0;
    bool bayerAutoOnce = false;
    int32_t bayerMode = 0;  // 0..3

    // Gray modes (codes 0 and 1): 0 raw, 1 per-phase gain/offset, 2 demosaic
    // then gray (code 0 only; code 1 is left unchanged).
    int32_t grayMode = 0;
    GrayGains grayGains;           // in/out: automatic gray gains land here
    int32_t grayAutoCounter = 0;   // in/out: frames left to measure (-1: all)

    // Filters.
    int32_t configFilter = 0;  // defect-list correction
    int32_t maskFilter = 0;    // flat field
    int32_t dotFilter = 0;     // defect pixel filter
    int32_t autoIris = 0;      // 0 off, 1 exposure, 2 gain

    // Mirroring: the instance's flags and whether the camera does it itself.
    bool mirrorH = false;
    bool mirrorV = false;
    bool cameraFlipsH = false;
    bool cameraFlipsV = false;

    // Geometry of the capture window and what the camera windows itself.
    CaptureWindow window;
    bool canWindowH = false;
    bool canWindowV = false;

    // Mask data, borrowed; read under maskLock when it is given.
    MaskReferences masks;
    const DefectPoint* defects = nullptr;
    size_t defectCount = 0;
    platform::CriticalSection* maskLock = nullptr;

    // Called at step 2 when the automatic iris wants the camera changed; the
    // callee scales exposure or gain with AutoIrisExposure/AutoIrisGain.
    std::function<void(int32_t mode, const AutoIrisReading& reading)> onAutoIris;
};

// What happened to one frame, beyond the pixels.
struct FrameReport {
    bool whiteBalanceMeasured = false;  // bayerGain* were updated
    bool grayGainsMeasured = false;     // grayGains were updated
    bool autoIrisMeasured = false;
    AutoIrisReading autoIris;           // valid when autoIrisMeasured
};

// Runs the pipeline. One per camera instance: it keeps tables and scratch
// memory between frames (rebuilt only when a parameter changes), so it is
// not shared between threads; the instance's frame lock serialises use.
class CImagePipeline {
public:
    CImagePipeline() = default;
    CImagePipeline(const CImagePipeline&) = delete;
    CImagePipeline& operator=(const CImagePipeline&) = delete;

    // Processes params.raw into params.result. Returns false (and touches
    // nothing) when the images do not fit the colour mode.
    bool processFrame(PipelineParams& params, FrameReport* report = nullptr);

    // True when processFrame would neither read nor change the pixels: a
    // gray code (the raw frame is the result) with every step off or
    // neutral. The raw frame is then the result as it arrived.
    static bool leavesFrameAsItIs(const PipelineParams& params);

    // Single steps, for callers that need one of them on its own.
    // Demosaic of raw into result with automatic white balance when
    // params.bayerGainAuto is set (updating params and report).
    bool convertColor(const CDibImage& raw, CDibImage& result, PipelineParams& params, FrameReport& report);
    // Gamma, contrast and brightness on an image through cached tables.
    void applyGamma(CDibImage& img, int32_t gamma);
    void applyContrast(CDibImage& img, int32_t contrast);
    void applyBrightness(CDibImage& img, int32_t brightness);

private:
    struct CachedTable {
        int32_t parameter = 0x7FFFFFFF;
        int32_t maxValue = 0;
        std::vector<uint16_t> table;
    };
    const std::vector<uint16_t>& gammaTable(int32_t gamma, int32_t maxValue);
    const std::vector<uint16_t>& contrastTable(int32_t contrast, int32_t maxValue);
    const std::vector<uint16_t>& brightnessTable(int32_t brightness, int32_t maxValue);
    void applyTables(CDibImage& img, const PipelineParams& p);
    void maskSteps(CDibImage& raw, const PipelineParams& p);

    CachedTable gamma_;
    CachedTable contrast_;
    CachedTable brightness_;
    std::vector<uint16_t> combined_;
    CHueSaturation hueSat_;
    std::vector<uint8_t> dotFlags_;
    CDibImage sharpenScratch_;  // used when no usable sharpen source is given
};

}  // namespace imaging
