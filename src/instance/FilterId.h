// Selectors of the generic filter-value pair (Kymlor_GetFilterValue /
// Kymlor_SetFilterValue). Each named getter and setter of the exported
// interface is the generic call with one of these ids.
#pragma once

#include <cstdint>

namespace FilterId {

inline constexpr int32_t Brightness = 1;
inline constexpr int32_t Contrast = 2;
inline constexpr int32_t Hue = 3;
inline constexpr int32_t Saturation = 4;
inline constexpr int32_t Sharpness = 5;
inline constexpr int32_t BayerGainRGB = 6;
inline constexpr int32_t BayerGainRed = 7;
inline constexpr int32_t BayerGainGreen = 8;
inline constexpr int32_t BayerGainBlue = 9;
inline constexpr int32_t BayerGainAuto = 10;
inline constexpr int32_t Gamma = 11;
inline constexpr int32_t BayerMode = 12;
inline constexpr int32_t GlobalGain = 13;
inline constexpr int32_t ColorGainRed = 14;
inline constexpr int32_t ColorGainGreen1 = 15;
inline constexpr int32_t ColorGainGreen2 = 16;
inline constexpr int32_t ColorGainBlue = 17;
inline constexpr int32_t ExposureTime = 18;
inline constexpr int32_t GrayMode = 19;
inline constexpr int32_t GrayGainR = 20;
inline constexpr int32_t GrayGainG1 = 21;
inline constexpr int32_t GrayGainG2 = 22;
inline constexpr int32_t GrayGainB = 23;
inline constexpr int32_t GrayOffsetR = 24;
inline constexpr int32_t GrayOffsetG1 = 25;
inline constexpr int32_t GrayOffsetG2 = 26;
inline constexpr int32_t GrayOffsetB = 27;
inline constexpr int32_t AutoGrayGain = 28;     // one-shot request, generic setter only
inline constexpr int32_t ChannelGain1 = 29;     // channels 1..4: 29..32
inline constexpr int32_t ChannelOffset1 = 33;   // channels 1..4: 33..36
inline constexpr int32_t Peltier = 100;
inline constexpr int32_t Temperature = 101;
inline constexpr int32_t DotFilter = 102;
inline constexpr int32_t MaskFilter = 103;
inline constexpr int32_t GainMode = 104;        // generic only
inline constexpr int32_t ShortExposureMode = 105; // generic only
inline constexpr int32_t BlackLevel = 106;      // generic only

} // namespace FilterId
