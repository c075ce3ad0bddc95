// What the settings dialogs need of the object behind a handle: its settings
// by filter id, the camera's limits and capabilities, and the few settings
// that have no filter id. CKymlor implements it; every call takes the
// instance's own locks, so a dialog may call it while frames are processed.
#pragma once

#include "instance/FilterId.h"
#include "settings/RegistrySettings.h"

#include <cstdint>

namespace settings::dialogs {

// The camera core's limits and optional features, read once when the analog
// dialog opens.
struct AnalogLimits {
    int32_t gainMin = 0, gainMax = 0, gainDefault = 0;
    int32_t colorGainMin = 0, colorGainMax = 0, colorGainDefault = 0;
    int32_t exposureMin = 0, exposureMax = 0, exposureDefault = 0;  // units of 100 us
    bool realExposure = false;                  // exposure in seconds
    double realMin = 0.0, realMax = 0.0, realDefault = 0.0;
    bool blackLevel = false;
    int32_t blackMin = 0, blackMax = 0, blackDefault = 0;
    bool cooler = false;
    bool dualRange = false;
    bool modeSwitch = false;                    // supported and currently readable
    bool isColor = false;
};

// The stream-format dialog's view of the camera.
struct StreamCapabilities {
    ColorCapabilities colors;
    bool canWindowH = false;
    bool canWindowV = false;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // As Kymlor_GetFilterValue and Kymlor_SetFilterValue (FilterId ids).
    virtual int32_t filterValue(int32_t id) = 0;
    virtual bool setFilterValue(int32_t id, int32_t value) = 0;

    // Automatic white balance: automatic on or off; once adds the one-shot
    // markers (one measurement, then off), otherwise they are cleared.
    virtual void setWhiteBalance(bool automatic, bool once) = 0;
    virtual bool whiteBalanceAutomatic() = 0;
    // Frames left for the automatic gray gains: 0 off, 1 once, -1 every frame.
    virtual void setGrayAutoCounter(int32_t frames) = 0;
    virtual int32_t grayAutoCounter() = 0;

    virtual AnalogLimits analogLimits() = 0;
    // The instance's analog block (the camera's values as last read or set).
    virtual AnalogSettings analogSettings() = 0;
    virtual bool setMirror(bool vertical, bool on) = 0;
    virtual bool setAutoIris(int32_t mode) = 0;
    virtual bool setExposureSeconds(double seconds) = 0;

    virtual StreamCapabilities streamCapabilities() = 0;
    virtual int32_t cameraNumber() = 0;
};

}  // namespace settings::dialogs
