// Settings the application changes one at a time: the filter values of the
// image pipeline and of the camera, exposure in its three forms, mirrors,
// colour mode and the other stream values, the automatic iris, the I/O port
// and register access; and the hand-over of these values to the pipeline.
//
// The worker reads the settings for every frame while application threads
// change them; both sides go through settingsLock_, so a frame sees a setting
// either before or after a change, never half of it. The automatic iris
// changes the camera from the worker, so every call into the core's
// parameters holds cameraLock_.
#include "instance/FilterId.h"
#include "instance/Kymlor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Ranges of the filter values the instance keeps itself.
struct Range {
    // The filter id that instanceRange compares against the id it is asked for.
    int32_t id;
    int32_t min;
    int32_t max;
};

// Each id listed here is kept by the instance rather than the camera; bounds are inclusive, so
// Brightness takes -255 through 255 and 256 is refused. Every id here also has a case in
// instanceField, which is why SetFilterValue can dereference that field without a null check.
constexpr Range kInstanceRanges[] = {
    {FilterId::Brightness, -255, 255},
    {FilterId::Contrast, -127, 127},
    {FilterId::Hue, -360, 360},
    {FilterId::Saturation, -255, 255},
    {FilterId::Sharpness, 0, 30},
    {FilterId::BayerGainRed, 0, 400},
    {FilterId::BayerGainGreen, 0, 400},
    {FilterId::BayerGainBlue, 0, 400},
    {FilterId::Gamma, 0, 200},
    {FilterId::BayerMode, 0, 3},
    {FilterId::GrayMode, 0, 2},
    {FilterId::GrayGainR, 0, 255},
    {FilterId::GrayGainG1, 0, 255},
    {FilterId::GrayGainG2, 0, 255},
    {FilterId::GrayGainB, 0, 255},
    {FilterId::GrayOffsetR, -255, 255},
    {FilterId::GrayOffsetG1, -255, 255},
    {FilterId::GrayOffsetG2, -255, 255},
    {FilterId::GrayOffsetB, -255, 255},
    {FilterId::DotFilter, 0, 1},
    {FilterId::MaskFilter, 0, 1},
};

// A linear search that returns the first entry with a matching id. A null result sends
// SetFilterValue on to its switch of camera-side and specially handled ids.
const Range* instanceRange(int32_t id)
{
    for (const Range& range : kInstanceRanges) {
        if (range.id == id)
            return &range;
    }
    return nullptr;
}

// The stored field of an instance-kept filter value.
int32_t* instanceField(int32_t id, settings::FilterSettings& f, settings::GraySettings& g)
{
    // Points into the filter or gray settings the caller passes in. It covers every ranged id plus
    // BayerGainAuto, which has no range. GetFilterValue uses it for reads, so BayerGainAuto reads
    // straight from its stored field. Any other id yields null.
    switch (id) {
    case FilterId::Brightness: return &f.brightness;
    case FilterId::Contrast: return &f.contrast;
    case FilterId::Hue: return &f.hue;
    case FilterId::Saturation: return &f.saturation;
    case FilterId::Sharpness: return &f.sharpness;
    case FilterId::BayerGainRed: return &f.bayerGainR;
    case FilterId::BayerGainGreen: return &f.bayerGainG;
    case FilterId::BayerGainBlue: return &f.bayerGainB;
    case FilterId::BayerGainAuto: return &f.bayerGainAuto;
    case FilterId::Gamma: return &f.gamma;
    case FilterId::BayerMode: return &f.bayerMode;
    case FilterId::GrayMode: return &g.mode;
    case FilterId::GrayGainR: return &g.gainR;
    case FilterId::GrayGainG1: return &g.gainG1;
    case FilterId::GrayGainG2: return &g.gainG2;
    case FilterId::GrayGainB: return &g.gainB;
    case FilterId::GrayOffsetR: return &g.offsetR;
    case FilterId::GrayOffsetG1: return &g.offsetG1;
    case FilterId::GrayOffsetG2: return &g.offsetG2;
    case FilterId::GrayOffsetB: return &g.offsetB;
    case FilterId::DotFilter: return &f.dotFilter;
    case FilterId::MaskFilter: return &f.maskFilter;
    default: return nullptr;
    }
}

// Clamps a 64-bit result into the int32 range, for example 3000000000 becomes 2147483647, so the
// narrowing cast never wraps.
int32_t saturate(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One global gain sets the four colour channels too.
void storeGlobalGain(settings::AnalogSettings& analog, int32_t gain)
{
    // The four colour-gain fields mirror the global value. A later read of a colour gain from the
    // stored settings then agrees with the gain just written.
    analog.globalGain = gain;
    analog.colorGainG1 = gain;
    analog.colorGainR = gain;
    analog.colorGainB = gain;
    analog.colorGainG2 = gain;
}

// The exposure the camera now runs with, in seconds, where it can tell; read
// before settingsLock_ is taken (the caller holds cameraLock_).
struct ExposureReadBack {
    // Set only when the camera supports real exposure and the read succeeds. When it is false,
    // storeExposure leaves exposureSeconds as it was.
    bool valid = false;
    double seconds = 0.0;
};

ExposureReadBack readBackExposure(CKymlorV3U2Base& core)
{
    ExposureReadBack result;
    // The && short-circuits, so GetRealExposure is never called on a camera that lacks real
    // exposure.
    result.valid = core.IsRealExposureSupported() && core.GetRealExposure(&result.seconds);
    return result;
}

void storeExposure(settings::AnalogSettings& analog, int32_t exposure, const ExposureReadBack& readBack)
{
    // The integer exposure is always stored. The seconds follow only a valid read-back, so they
    // can lag behind when the camera cannot report.
    analog.exposure = exposure;
    if (readBack.valid)
        analog.exposureSeconds = readBack.seconds;
}

} // namespace

// ---- The generic filter-value pair ----

int32_t CKymlor::SetFilterValue(int32_t id, int32_t value)
{
    // Instance-kept ids are range-checked and stored without touching the camera. Camera ids are
    // written to the camera first and stored only when the write succeeds, so the stored value
    // tracks what the camera accepted.
    if (!HasCore())
        return 0;
    // As everywhere in this file that takes both locks, cameraLock_ is taken before settingsLock_.
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;

    if (const Range* range = instanceRange(id)) {
        // A value outside the inclusive range records ERR_INVALID_PARAM and changes nothing.
        if (value < range->min || value > range->max) {
            RecordError(ERR_INVALID_PARAM);
            return 0;
        }
        std::lock_guard lock(settingsLock_);
        *instanceField(id, filter_, gray_) = value;
        return 1;
    }

    switch (id) {
    case FilterId::BayerGainRGB: {
        std::lock_guard lock(settingsLock_);
        // The packed value holds red in the low byte, green in the next and blue in the third. For
        // example 0x102030 gives red 48, green 32 and blue 16. Bits above 23 are dropped, and no
        // range check applies here.
        filter_.bayerGainR = value & 0xFF;
        filter_.bayerGainG = (value >> 8) & 0xFF;
        filter_.bayerGainB = (value >> 16) & 0xFF;
        return 1;
    }
    case FilterId::BayerGainAuto: {
        std::lock_guard lock(settingsLock_);
        // Any nonzero value is stored as 1.
        filter_.bayerGainAuto = value != 0 ? 1 : 0;
        return 1;
    }
    case FilterId::AutoGrayGain: {
        if (value < 0 || value > 1) {
            RecordError(ERR_INVALID_PARAM);
            return 0;
        }
        std::lock_guard lock(settingsLock_);
        // The pipeline receives this as grayAutoCounter, and StoreMeasurements writes the
        // pipeline's counter back here.
        gray_.autoGainOnce = value;
        return 1;
    }
    case FilterId::GlobalGain: {
        // The limits come from the camera itself. A failed camera write records ERR_DEVICE_IO and
        // leaves the stored gains unchanged.
        if (value < core.GetGainMin() || value > core.GetGainMax()) {
            RecordError(ERR_INVALID_PARAM);
            return 0;
        }
        if (!core.SetGain(value)) {
            RecordError(ERR_DEVICE_IO);
            return 0;
        }
        std::lock_guard lock(settingsLock_);
        storeGlobalGain(analog_, value);
        return 1;
    }
    case FilterId::ColorGainRed:
    case FilterId::ColorGainGreen1:
    case FilterId::ColorGainGreen2:
    case FilterId::ColorGainBlue: {
        if (value < core.GetColorGainMin() || value > core.GetColorGainMax()) {
            RecordError(ERR_INVALID_PARAM);
            return 0;
        }
        int32_t set = 0;
        // A pointer to member selects the stored field to match the setter. The default branch can
        // only be blue, because the outer case admits just these four ids.
        int32_t settings::AnalogSettings::*field = nullptr;
        switch (id) {
        case FilterId::ColorGainRed: set = core.SetRedGain(value); field = &settings::AnalogSettings::colorGainR; break;
        case FilterId::ColorGainGreen1: set = core.SetGreen1Gain(value); field = &settings::AnalogSettings::colorGainG1; break;
        case FilterId::ColorGainGreen2: set = core.SetGreen2Gain(value); field = &settings::AnalogSettings::colorGainG2; break;
        default: set = core.SetBlueGain(value); field = &settings::AnalogSettings::colorGainB; break;
        }
        if (!set) {
            RecordError(ERR_DEVICE_IO);
            return 0;
        }
        std::lock_guard lock(settingsLock_);
        analog_.*field = value;
        return 1;
    }
    case FilterId::ExposureTime: {
        // The exposure is read back under cameraLock_ alone, before settingsLock_ is taken to
        // store both forms.
        if (value < core.GetExposureTimeMin() || value > core.GetExposureTimeMax()) {
            RecordError(ERR_INVALID_PARAM);
            return 0;
        }
        if (!core.SetExposureTime(value)) {
            RecordError(ERR_DEVICE_IO);
            return 0;
        }
        const ExposureReadBack readBack = readBackExposure(core);
        std::lock_guard lock(settingsLock_);
        storeExposure(analog_, value, readBack);
        return 1;
    }
    case FilterId::Peltier: {
        if (!core.IsCoolerSupported()) {
            RecordError(ERR_NOT_SUPPORTED);
            return 0;
        }
        // The camera's result is returned as is, with no error recorded on failure. The stored
        // flag, normalised to 0 or 1, changes only when the result is nonzero.
        const int32_t result = core.SetCooler(value);
        if (result) {
            std::lock_guard lock(settingsLock_);
            analog_.peltier = value != 0 ? 1 : 0;
        }
        return result;
    }
    case FilterId::GainMode:
        // The stored gain mode stays: the next preparation sets it again.
        return core.SetModeSwitch(static_cast<uint32_t>(value));
    case FilterId::ShortExposureMode: {
        if (!core.IsDualRangeSupported()) {
            RecordError(ERR_NOT_SUPPORTED);
            return 0;
        }
        // A positive value turns the mode on; zero or a negative value turns it off.
        const int32_t on = value > 0 ? 1 : 0;
        if (!core.SetDualRange(on)) {
            RecordError(ERR_DEVICE_IO);
            return 0;
        }
        std::lock_guard lock(settingsLock_);
        analog_.shortExposureMode = on;
        return 1;
    }
    case FilterId::BlackLevel: {
        if (!core.IsBlackLevelSupported()) {
            RecordError(ERR_NOT_SUPPORTED);
            return 0;
        }
        if (!core.SetBlackLevel(value)) {
            RecordError(ERR_DEVICE_IO);
            return 0;
        }
        {
            std::lock_guard lock(settingsLock_);
            analog_.blackLevel = value;
        }
        // Success records ERR_NONE explicitly.
        RecordError(ERR_NONE);
        return 1;
    }
    default:
        // Channel gains and offsets, the temperature and unknown ids.
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
}

// Instance-kept values are answered under settingsLock_ from the stored settings; every other id
// goes to the camera. The optional success flag is cleared only by refuse or by the missing-core
// path.
int32_t CKymlor::GetFilterValue(int32_t id, int32_t* success)
{
    int32_t ignored = 0;
    // The flag aliases either the caller's int or a local, so the code below can write it without
    // null checks.
    int32_t& ok = success ? *success : ignored;
    if (!core_) {
        ok = 0;
        RecordError(ERR_NOT_READY);
        return 0;
    }
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    // The flag is set to 1 up front. Plain camera reads such as GetGain never clear it, so they
    // report success whatever they return.
    ok = 1;
    const auto refuse = [&](uint32_t code, int32_t result) {
        ok = 0;
        RecordError(code);
        return result;
    };

    {
        std::lock_guard lock(settingsLock_);
        // This also answers BayerGainAuto, which has a field but no range.
        if (const int32_t* field = instanceField(id, filter_, gray_))
            return *field;
        // This reverses the packing SetFilterValue does. Red 48, green 32 and blue 16 give
        // 0x102030. A stored gain above 255 loses its high bits, for example 300 reads back as 44.
        if (id == FilterId::BayerGainRGB)
            return (filter_.bayerGainR & 0xFF) | (filter_.bayerGainG & 0xFF) << 8 | (filter_.bayerGainB & 0xFF) << 16;
    }

    switch (id) {
    case FilterId::GlobalGain: return core.GetGain();
    case FilterId::ColorGainRed: return core.GetRedGain();
    case FilterId::ColorGainGreen1: return core.GetGreen1Gain();
    case FilterId::ColorGainGreen2: return core.GetGreen2Gain();
    case FilterId::ColorGainBlue: return core.GetBlueGain();
    case FilterId::ExposureTime: return core.GetExposureTime();
    case FilterId::Peltier: {
        if (!core.IsCoolerSupported())
            return refuse(ERR_NOT_SUPPORTED, -1);
        // The camera's answer is the cooler's state, so "off" reads as 0
        // and is no failure.
        int32_t on = 0;
        return core.GetCooler(&on) != 0 ? 1 : 0;
    }
    case FilterId::Temperature:
        // Temperature is always refused here; GetTemperatureEx is the member that reads it.
        return refuse(ERR_NOT_SUPPORTED, -1);
    case FilterId::GainMode:
        return static_cast<int32_t>(core.GetModeSwitch());
    case FilterId::ShortExposureMode: {
        if (!core.IsDualRangeSupported())
            return refuse(ERR_NOT_SUPPORTED, 0);
        int32_t on = 0;
        if (!core.DetectDualRange(&on))
            return refuse(ERR_DEVICE_IO, 0);
        RecordError(ERR_NONE);
        return on != 0 ? 1 : 0;
    }
    case FilterId::BlackLevel: {
        if (!core.IsBlackLevelSupported())
            return refuse(ERR_NOT_SUPPORTED, 0);
        // Reading the level also refreshes the stored black level. settingsLock_ is taken inside
        // cameraLock_, keeping the file's lock order.
        const int32_t level = core.GetBlackLevel();
        {
            std::lock_guard lock(settingsLock_);
            analog_.blackLevel = level;
        }
        RecordError(ERR_NONE);
        return level;
    }
    default:
        // The one-shot gray request, channel gains and offsets, unknown ids.
        return refuse(ERR_INVALID_PARAM, 0);
    }
}

// ---- Exposure ----

int32_t CKymlor::SetExposureTimeEx(double seconds)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // Unsupported cameras, non-finite values and negative values are refused before the camera is
    // touched.
    if (!core_->IsRealExposureSupported()) {
        RecordError(ERR_NOT_SUPPORTED);
        return 0;
    }
    if (!std::isfinite(seconds) || seconds < 0.0) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    // A camera refusal returns 0 here without recording an error.
    if (!core_->SetRealExposure(seconds))
        return 0;
    // The camera clamps to its limits: keep what it holds, not what was asked.
    double held = seconds;
    // If the read-back fails or gives a negative or non-finite value, the requested seconds are
    // stored instead.
    if (!core_->GetRealExposure(&held) || !std::isfinite(held) || held < 0.0)
        held = seconds;
    std::lock_guard lock(settingsLock_);
    analog_.exposureSeconds = held;
    // The integer exposure uses the unit that SetRealExposureTime gets by dividing its argument by
    // 100. For example 0.0125 s gives 125, which GetRealExposureTime reports as 12500. The 4e18
    // cap keeps the conversion to int64 defined, and saturate then clamps to int32.
    analog_.exposure = saturate(static_cast<int64_t>(std::min(held * 10000.0, 4.0e18)));
    return 1;
}

double CKymlor::GetExposureTimeEx(int32_t* success)
{
    int32_t ignored = 0;
    int32_t& ok = success ? *success : ignored;
    // The flag starts at 0, and every failure returns -1.0. Only a successful read sets it to 1
    // and refreshes the stored seconds.
    ok = 0;
    if (!HasCore())
        return -1.0;
    std::lock_guard camera(cameraLock_);
    if (!core_->IsRealExposureSupported()) {
        RecordError(ERR_NOT_SUPPORTED);
        return -1.0;
    }
    double seconds = 0.0;
    ok = core_->GetRealExposure(&seconds) ? 1 : 0;
    if (!ok)
        return -1.0;
    std::lock_guard lock(settingsLock_);
    analog_.exposureSeconds = seconds;
    return seconds;
}

int32_t CKymlor::SetRealExposureTime(int32_t microseconds)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // The division truncates toward zero, so 12345 gives 123 and -50 gives 0. The requested value
    // is stored before the range check, so even a refused request is kept there.
    const int32_t v = static_cast<int32_t>(microseconds / 100.0);
    {
        std::lock_guard lock(settingsLock_);
        analog_.realExposureRequested = v;
    }
    if (v < core_->GetExposureTimeMin() || v > core_->GetExposureTimeMax()) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    // The range check has passed by now; only the low 16 bits of v are sent to the camera, while v
    // itself is what storeExposure keeps.
    if (!core_->SetExposureTime(v & 0xFFFF)) {
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    const ExposureReadBack readBack = readBackExposure(*core_);
    std::lock_guard lock(settingsLock_);
    storeExposure(analog_, v, readBack);
    return 1;
}

int32_t CKymlor::GetRealExposureTime(int32_t* success)
{
    if (!core_) {
        if (success)
            *success = 0;
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if (success)
        *success = 1;
    std::lock_guard lock(settingsLock_);
    // The answer comes from the stored exposure, not from the camera. A stored 123 reports 12300,
    // and the multiply is done in 64 bits and saturated so it cannot overflow.
    analog_.realExposureReported = saturate(int64_t{analog_.exposure} * 100);
    return analog_.realExposureReported;
}

double CKymlor::GetTemperatureEx(int32_t* success)
{
    int32_t ignored = 0;
    int32_t& ok = success ? *success : ignored;
    // The flag starts at 0 and a failure returns 0.0, so only the flag separates a failure from a
    // real reading of zero degrees.
    ok = 0;
    if (!HasCore())
        return 0.0;
    std::lock_guard camera(cameraLock_);
    if (!core_->IsTemperatureSupported()) {
        RecordError(ERR_NOT_SUPPORTED);
        return 0.0;
    }
    double celsius = 0.0;
    ok = core_->GetTemperature(&celsius) ? 1 : 0;
    RecordError(ok ? ERR_NONE : ERR_OPERATION_FAILED);
    return ok ? celsius : 0.0;
}

// ---- Mirrors ----

int32_t CKymlor::SetMirrorH(int32_t on)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // The request is normalised, so 5 is stored as 1.
    const int32_t flag = on != 0 ? 1 : 0;
    core_->SetHorizontalFlip(flag);
    std::lock_guard lock(settingsLock_);
    analog_.mirrorH = flag;
    return 1;
}

int32_t CKymlor::GetMirrorH()
{
    if (!HasCore())
        return 0;
    std::lock_guard lock(settingsLock_);
    return analog_.mirrorH;
}

int32_t CKymlor::SetMirrorV(int32_t on)
{
    if (!core_) {
        PostError(ERR_NOT_READY);
        return 0;
    }
    std::lock_guard camera(cameraLock_);
    const int32_t flag = on != 0 ? 1 : 0;
    core_->SetVerticalFlip(flag);
    std::lock_guard lock(settingsLock_);
    analog_.mirrorV = flag;
    return 1;
}

int32_t CKymlor::GetMirrorV()
{
    if (!core_) {
        PostError(ERR_NOT_READY);
        return 0;
    }
    std::lock_guard lock(settingsLock_);
    return analog_.mirrorV;
}

// ---- Stream values ----

int32_t CKymlor::SetColorMode(int32_t bits)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // 8 and 32 need 8-bit modes, while 24, 32, 48 and 64 need a colour sensor, so 32 needs both.
    // Any other width is left to ColorModeOfBits, whose negative answer is refused just below.
    const bool eightBit = bits == 8 || bits == 32;
    const bool colour = bits == 24 || bits == 32 || bits == 48 || bits == 64;
    if ((eightBit && !core_->Supports8BitModes()) || (colour && !core_->IsColorSensor(0))) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    const int32_t code = imaging::ColorModeOfBits(bits);
    if (code < 0) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    std::lock_guard lock(settingsLock_);
    // What is stored is the mode code, not the bit count; GetColorMode converts it back.
    stream_.colorMode = code;
    return 1;
}

int32_t CKymlor::GetColorMode()
{
    std::lock_guard lock(settingsLock_);
    return imaging::BitsOfColorMode(stream_.colorMode);
}

int32_t CKymlor::SetSubSample(int32_t mode)
{
    // Only 0 is accepted. Any other mode returns 0 without recording an error.
    if (mode != 0)
        return 0;
    std::lock_guard lock(settingsLock_);
    stream_.subSample = mode;
    return 1;
}

int32_t CKymlor::GetSubSample()
{
    std::lock_guard lock(settingsLock_);
    return stream_.subSample;
}

int32_t CKymlor::SetConfigFilter(int32_t on)
{
    // Only 0 and 1 are accepted.
    if (on != 0 && on != 1) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    std::lock_guard lock(settingsLock_);
    filter_.configFilter = on;
    return 1;
}

int32_t CKymlor::GetConfigFilter()
{
    std::lock_guard lock(settingsLock_);
    return filter_.configFilter;
}

// ---- Automatic iris ----

int32_t CKymlor::SetAutoIris(int32_t mode)
{
    // Only modes 0 through 2 are stored. ApplyAutoIris acts just on the Gain and Exposure modes,
    // and any other stored mode leaves the camera alone.
    if (mode < 0 || mode > 2) {
        PostError(ERR_INVALID_PARAM);
        return 0;
    }
    std::lock_guard lock(settingsLock_);
    analog_.autoIris = mode;
    return 1;
}

int32_t CKymlor::GetAutoIris(int32_t* success)
{
    if (success)
        *success = 1;
    std::lock_guard lock(settingsLock_);
    return analog_.autoIris;
}

// Runs from the worker. It scales the camera's current gain or exposure by reading.factor within
// the camera's limits, writes the result, and stores it. The analog dialog is refreshed only when
// a reading reports a change and the mode is Gain or Exposure.
void CKymlor::ApplyAutoIris(int32_t mode, const imaging::AutoIrisReading& reading)
{
    if (!core_ || !reading.change)
        return;
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    if (mode == static_cast<int32_t>(imaging::AutoIrisMode::Gain)) {
        const int32_t gain =
            imaging::AutoIrisGain(core.GetGain(), reading.factor, core.GetGainMin(), core.GetGainMax());
        core.SetGain(gain);
        std::lock_guard lock(settingsLock_);
        // storeGlobalGain copies the new gain into the four colour-gain fields as well.
        storeGlobalGain(analog_, gain);
    } else if (mode == static_cast<int32_t>(imaging::AutoIrisMode::Exposure)) {
        const int32_t exposure = imaging::AutoIrisExposure(core.GetExposureTime(), reading.factor,
                                                           core.GetExposureTimeMin(), core.GetExposureTimeMax());
        core.SetExposureTime(exposure);
        // The read-back happens while only cameraLock_ is held, before settingsLock_ is taken.
        const ExposureReadBack readBack = readBackExposure(core);
        std::lock_guard lock(settingsLock_);
        storeExposure(analog_, exposure, readBack);
    } else {
        return;
    }
    RefreshDialog(DialogKind::Analog);
}

// ---- The pipeline's view of the settings ----

void CKymlor::FillPipelineParams(imaging::PipelineParams& params)
{
    // The camera's capabilities are read first, under cameraLock_. The settings are then copied
    // under settingsLock_ as one snapshot, so a frame never mixes values from before and after a
    // change. Without a core every capability reads false.
    std::lock_guard camera(cameraLock_);
    const bool canWindowH = core_ && core_->CanWindowH();
    const bool canWindowV = core_ && core_->CanWindowV();
    const bool flipsH = core_ && core_->IsHorizontalFlipSupported();
    const bool flipsV = core_ && core_->IsVerticalFlipSupported();

    std::lock_guard lock(settingsLock_);
    // The pipeline gets preparedColorMode_, not the stream_.colorMode that SetColorMode writes.
    params.colorMode = preparedColorMode_;
    params.brightness = filter_.brightness;
    params.contrast = filter_.contrast;
    params.hue = filter_.hue;
    params.saturation = filter_.saturation;
    params.sharpness = filter_.sharpness;
    params.gamma = filter_.gamma;
    params.bayerGainRed = filter_.bayerGainR;
    params.bayerGainGreen = filter_.bayerGainG;
    params.bayerGainBlue = filter_.bayerGainB;
    params.bayerGainAuto = filter_.bayerGainAuto;
    // Only the first once-flag drives the pipeline; StoreMeasurements clears both flags.
    params.bayerAutoOnce = filter_.bayerGainAutoOnce[0] != 0;
    params.bayerMode = filter_.bayerMode;
    params.grayMode = gray_.mode;
    params.grayGains = {gray_.gainR, gray_.gainG1, gray_.gainG2, gray_.gainB,
                        gray_.offsetR, gray_.offsetG1, gray_.offsetG2, gray_.offsetB};
    params.grayAutoCounter = gray_.autoGainOnce;
    params.configFilter = filter_.configFilter;
    params.maskFilter = filter_.maskFilter;
    params.dotFilter = filter_.dotFilter;
    params.autoIris = analog_.autoIris;
    params.mirrorH = analog_.mirrorH != 0;
    params.mirrorV = analog_.mirrorV != 0;
    params.cameraFlipsH = flipsH;
    params.cameraFlipsV = flipsV;
    params.window = {geometry_.ehs, geometry_.evs, geometry_.eh, geometry_.ev, stream_.subSample};
    params.canWindowH = canWindowH;
    params.canWindowV = canWindowV;
}

void CKymlor::StorePipelineResults(const imaging::PipelineParams& params, const imaging::FrameReport& report)
{
    // Settings are written back, and the image dialog refreshed, only when the frame actually
    // measured white balance or gray gains.
    if (report.whiteBalanceMeasured || report.grayGainsMeasured) {
        StoreMeasurements(params, report);
        RefreshDialog(DialogKind::Image);
    }
}

// The pipeline's measured values are copied back into the stored settings so the next snapshot
// starts from them. The gray offsets are not copied, only the gains and the counter.
void CKymlor::StoreMeasurements(const imaging::PipelineParams& params, const imaging::FrameReport& report)
{
    std::lock_guard lock(settingsLock_);
    if (report.whiteBalanceMeasured) {
        filter_.bayerGainR = params.bayerGainRed;
        filter_.bayerGainG = params.bayerGainGreen;
        filter_.bayerGainB = params.bayerGainBlue;
        filter_.bayerGainAuto = params.bayerGainAuto;
        // While the pipeline still reports the once-request, both stored flags stay set for the
        // next frame.
        if (!params.bayerAutoOnce) {
            filter_.bayerGainAutoOnce[0] = 0;
            filter_.bayerGainAutoOnce[1] = 0;
        }
    }
    if (report.grayGainsMeasured) {
        gray_.gainR = params.grayGains.gainR;
        gray_.gainG1 = params.grayGains.gainG1;
        gray_.gainG2 = params.grayGains.gainG2;
        gray_.gainB = params.grayGains.gainB;
        gray_.autoGainOnce = params.grayAutoCounter;
    }
}

// ---- I/O port, sampling rate, internal correction ----

int32_t CKymlor::SetIOPort(uint8_t value)
{
    if (!core_) {
        PostError(ERR_NOT_READY);
        return 0;
    }
    std::lock_guard camera(cameraLock_);
    // SetIOPort and GetIOPort use the same FPGA address, 7.
    return core_->WriteFpga(7, value);
}

int32_t CKymlor::GetIOPort(uint8_t* value)
{
    if (!core_) {
        PostError(ERR_NOT_READY);
        return 0;
    }
    if (!value) {
        PostError(ERR_INVALID_PARAM);
        return 0;
    }
    std::lock_guard camera(cameraLock_);
    int32_t ok = 0;
    // A failed read posts ERR_INVALID_PARAM. On success only the low 8 bits of the value reach the
    // caller.
    const uint32_t read = core_->ReadFpga(7, &ok);
    if (!ok) {
        PostError(ERR_INVALID_PARAM);
        return 0;
    }
    *value = static_cast<uint8_t>(read);
    return 1;
}

int32_t CKymlor::SetSamplingRate(int32_t rate)
{
    if (!core_)
        return 0;
    std::lock_guard camera(cameraLock_);
    // rate is a by-value parameter, so anything the camera writes through this pointer stays in
    // the local copy.
    return core_->SetFrameRateAt(0, 0, &rate);
}

int32_t CKymlor::SetInternalCorrection(int32_t value)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    return core_->SetInternalCorrection(value);
}

// ---- Register access ----

int32_t CKymlor::FpgaReadRegister(uint8_t address, int32_t* success)
{
    int32_t ignored = 0;
    int32_t& ok = success ? *success : ignored;
    ok = 0;
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    int32_t read = 0;
    // Success comes from the separate read flag, not from the value. The value is masked to its
    // low 16 bits on return.
    const uint32_t value = core_->ReadFpga(address, &read);
    if (!read) {
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    ok = 1;
    return static_cast<int32_t>(value & 0xFFFF);
}

int32_t CKymlor::FpgaWriteRegister(uint8_t address, uint16_t value)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    if (!core_->WriteFpga(address, value)) {
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    return 1;
}

int32_t CKymlor::ReadRegister(uint8_t address, int32_t* success)
{
    // The byte address widens to int32 and goes through the Ex form, which casts it to uint32.
    return ReadRegisterEx(address, success);
}

int32_t CKymlor::ReadRegisterEx(int32_t address, int32_t* success)
{
    int32_t ignored = 0;
    int32_t& ok = success ? *success : ignored;
    ok = 0;
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    int32_t read = 0;
    const uint32_t value = core_->ReadRegister(static_cast<uint32_t>(address), &read);
    if (!read) {
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    ok = 1;
    return static_cast<int32_t>(value);
}

int32_t CKymlor::WriteRegister(uint8_t address, uint16_t value)
{
    // Both arguments widen to int32. WriteRegisterEx then casts them to uint32, so a negative
    // value given there, such as -1, arrives as 0xFFFFFFFF.
    return WriteRegisterEx(address, value);
}

int32_t CKymlor::WriteRegisterEx(int32_t address, int32_t value)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // A failed write records ERR_DEVICE_IO and returns 0.
    if (!core_->WriteRegister(static_cast<uint32_t>(address), static_cast<uint32_t>(value))) {
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    return 1;
}
