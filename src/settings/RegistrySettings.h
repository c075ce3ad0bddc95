// The per-camera settings kept under HKEY_CURRENT_USER\Software\Bexlan\Kymlor<model>U3T2Sdk
// (Kymlor7700QZU3T2Sdk for the 7700QZ; the model of the build):
//
//   Camera_NN            Size, Color, SubSample, WaitTime, Clock
//   Camera_NN\Size_MM    TH, TV, EH, EV, EHS, EVS, Buf (the capture window list)
//   Camera_NN\Gain       analog settings
//   Camera_NN\Filter     image filter
//   Camera_NN\Gray       gray mode
//   Size_MM              capture windows looked up by size (Kymlor_SetCaptureWindow)
//
// NN is the camera number, two digits. Every value is a REG_DWORD except
// Gain\ExposureEx, an 8-byte REG_BINARY double.
//
// The structs below are the values an instance holds; the instance owns one
// InstanceSettings and calls the load and save functions with its parts. A
// registry failure is never an error of the instance: loads fall back to the
// defaults documented at each function, saves return false and leave what was
// written.
#pragma once

#include <cstdint>
#include <vector>

#include "product/Product.h"

namespace settings {

// The library's key below HKEY_CURRENT_USER.
inline constexpr const char* kRootKey = product::kSettingsRoot;
// Camera numbers that have a key ("Camera_00" ... "Camera_99").
inline constexpr int32_t kMaxCameraKeys = 100;
// Entries of a capture window list ("Size_00" ... "Size_99").
inline constexpr int32_t kMaxSizeEntries = 100;

// The capture geometry, named after its registry values.
struct CaptureWindow {
    int32_t th = 2048;   // total width
    int32_t tv = 2048;   // total height
    int32_t eh = 2048;   // capture (window) width
    int32_t ev = 2048;   // capture height
    int32_t ehs = 0;     // window start column
    int32_t evs = 0;     // window start row
    int32_t buf = 4;     // transfer buffer setting passed with the window

    bool operator==(const CaptureWindow&) const = default;
};

// Stream format values of Camera_NN (the capture window index aside).
// Initial values are the instance's own, used until a load succeeds.
struct StreamSettings {
    int32_t colorMode = 0;   // colour-mode code 0..5 (8, 16, 24, 32, 48, 64 bits)
    int32_t subSample = 0;
    int32_t waitTime = 10;   // ms between preview iterations
    int32_t clock = 0;       // 0 normal, 1 half, 2 high

    bool operator==(const StreamSettings&) const = default;
};

// The camera settings the instance pushes to the camera core.
struct AnalogSettings {
    // Stored in Camera_NN\Gain, in this order.
    int32_t globalGain = 0;
    int32_t colorGainG1 = 0;
    int32_t colorGainR = 0;
    int32_t colorGainB = 0;
    int32_t colorGainG2 = 0;
    int32_t exposure = 0;     // units of 100 us
    int32_t mirrorV = 0;
    int32_t mirrorH = 0;
    int32_t autoIris = 0;     // 0 off, 1 exposure, 2 gain
    int32_t gainMode = 0;
    int32_t blackLevel = 0;
    double exposureSeconds = 0.0;  // ExposureEx
    // Held by the instance only.
    int32_t peltier = 0;
    int32_t shortExposureMode = 0;
    int32_t realExposureRequested = 1;  // last Kymlor_SetRealExposureTime, 100 us units
    int32_t realExposureReported = 0;   // last Kymlor_GetRealExposureTime, us

    bool operator==(const AnalogSettings&) const = default;
};

// The camera core's current values: what a camera without a Gain key starts
// with. exposureSeconds is 0 when the camera has no extended exposure.
struct CoreAnalogValues {
    int32_t globalGain = 0;
    int32_t colorGainG1 = 0;
    int32_t colorGainR = 0;
    int32_t colorGainB = 0;
    int32_t colorGainG2 = 0;
    int32_t exposure = 0;
    int32_t mirrorV = 0;
    int32_t mirrorH = 0;
    int32_t blackLevel = 0;
    double exposureSeconds = 0.0;
};

// Image filter settings. All 0 until loaded.
struct FilterSettings {
    // Stored in Camera_NN\Filter.
    int32_t brightness = 0;   // -255..255
    int32_t contrast = 0;     // -127..127
    int32_t hue = 0;          // -360..360
    int32_t saturation = 0;   // -255..255
    int32_t sharpness = 0;    // 0..30
    int32_t bayerGainR = 0;   // 0..400, 100 = unity
    int32_t bayerGainG = 0;
    int32_t bayerGainB = 0;
    int32_t gamma = 0;        // 0..200
    int32_t bayerMode = 0;    // 0..3
    // Held by the instance only.
    int32_t bayerGainAuto = 0;           // automatic white balance
    int32_t bayerGainAutoOnce[2] = {0, 0};  // one-shot markers of the "Once" button
    int32_t configFilter = 0;
    int32_t maskFilter = 0;
    int32_t dotFilter = 0;

    bool operator==(const FilterSettings&) const = default;
};

// Gray mode settings. All 0 until loaded.
struct GraySettings {
    // Stored in Camera_NN\Gray.
    int32_t mode = 0;       // 0..2
    int32_t gainR = 0;      // 0..255
    int32_t gainG1 = 0;
    int32_t gainG2 = 0;
    int32_t gainB = 0;
    int32_t offsetR = 0;    // -255..255
    int32_t offsetG1 = 0;
    int32_t offsetG2 = 0;
    int32_t offsetB = 0;
    // Held by the instance only: frames left for the one-shot automatic gray gain.
    int32_t autoGainOnce = 0;

    bool operator==(const GraySettings&) const = default;
};

// Everything above, as one instance holds it.
struct InstanceSettings {
    CaptureWindow window;
    StreamSettings stream;
    AnalogSettings analog;
    FilterSettings filter;
    GraySettings gray;
};

// The camera core's answers that decide which colour modes it offers.
struct ColorCapabilities {
    bool supports8Bit = true;    // Supports8BitModes
    bool supportsWide = false;   // SupportsWideModes
    bool isColor = false;        // IsColorSensor
};

// The Color written when the keys are first created: 2 for a colour sensor,
// else 1 with wide modes, else 0 with 8-bit modes, else 2.
int32_t defaultColorCode(const ColorCapabilities& caps);
// A stored colour code made one the camera offers:
//  1. no 8-bit modes and code 0 or 3: 1 with wide modes, else 2;
//  2. not a colour sensor and code 2: 1 with wide modes, else 0;
//  3. no wide modes and code 1: 2 for a colour sensor, else 0.
int32_t sanitizeColorCode(int32_t code, const ColorCapabilities& caps);

// Reads the capture window of the camera into window: Size of Camera_NN names
// the Size_MM entry whose seven values are read (a missing value keeps the
// window's). When the root key does not exist it is created first, with
// Camera_NN, Size_00 = firstEntry (by default the 7700QZ's full 2048 x 2048
// frame at 0, 0 with buffer 4; the instance gives its model's window),
// and Size 0, Color defaultColorCode(caps), SubSample 0, WaitTime 1, Clock 0;
// the window is left alone then. True when an entry was read; false on first
// use and when a key is missing.
bool loadCaptureWindow(int32_t camera, const ColorCapabilities& caps, CaptureWindow& window,
                       const CaptureWindow& firstEntry = CaptureWindow{});

// Reads Color (made valid by sanitizeColorCode; a code outside 0..5 is
// ignored), SubSample, WaitTime (a negative one is ignored) and Clock of
// Camera_NN. A missing value keeps the held one. False, with nothing changed,
// when the root or camera key cannot be opened.
bool loadStreamSettings(int32_t camera, const ColorCapabilities& caps, StreamSettings& stream);

// Reads Camera_NN\Gain. When the key (or the camera key) is missing, the
// stored fields become the core's values, autoIris and gainMode 0, and the
// result is false. Otherwise the eleven DWORDs are read in their order
// through one holding variable that starts at 0, so a missing value repeats
// the value read before it; ExposureEx (8 bytes, a finite value >= 0) is 0
// when missing. True when the key was read.
bool loadAnalogSettings(int32_t camera, const CoreAnalogValues& core, AnalogSettings& analog);

// Reads Camera_NN\Filter. When the key is missing: brightness, contrast, hue,
// saturation, sharpness 0, Bayer gains and gamma 100, Bayer mode 1, and the
// automatic white balance with its one-shot markers cleared; false. Otherwise
// each value present and within its range replaces the held one; true.
bool loadFilterSettings(int32_t camera, FilterSettings& filter);

// Reads Camera_NN\Gray. When the key is missing: mode 0, gains and offsets
// 128; false. Otherwise each value present and within its range replaces the
// held one; true.
bool loadGraySettings(int32_t camera, GraySettings& gray);

// Write every stored value of the group under Camera_NN, creating the keys as
// needed, and save. False when a key cannot be created or the store cannot
// be saved.
bool saveAnalogSettings(int32_t camera, const AnalogSettings& analog);
bool saveFilterSettings(int32_t camera, const FilterSettings& filter);
bool saveGraySettings(int32_t camera, const GraySettings& gray);

// The stream-format dialog's view of Camera_NN: the capture window list, the
// index of the active entry and the stream values.
struct StreamFormat {
    std::vector<CaptureWindow> sizes;
    int32_t size = 0;
    StreamSettings stream;
};

// Reads the list (Size_00 onwards up to the first missing entry; missing
// values of an entry are those of the full frame), Size and the stream values
// as loadStreamSettings does. False when the camera key cannot be opened.
bool loadStreamFormat(int32_t camera, const ColorCapabilities& caps, StreamFormat& format);
// Writes every entry of the list (stopping at the first key that cannot be
// created), then Size, Color, SubSample, WaitTime and Clock, and saves.
bool saveStreamSettings(int32_t camera, const StreamFormat& format);

// The first Size_MM entry directly under the root key (not under a camera
// key) whose EH and EV are width and height; entries are read up to the
// first missing one, and an entry lacking any of its seven values is passed
// over. False when the root key cannot be opened or no entry matches.
bool findCaptureWindowBySize(int32_t width, int32_t height, CaptureWindow& window);

}  // namespace settings
