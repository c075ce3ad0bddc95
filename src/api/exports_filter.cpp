// Filter-value exports: the generic pair, the channel forms, and the named
// getters and setters, each the generic call with its fixed id.
#include "api/call_frame.h"
#include "instance/FilterId.h"

// The generic getter: id selects the filter value and success is forwarded as given. Every named
// getter below is this same call with its id fixed.
int KYMLOR_CALL Kymlor_GetFilterValue(int handle, int id, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetFilterValue(id, success); });
}

int KYMLOR_CALL Kymlor_SetFilterValue(int handle, int id, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetFilterValue(id, value); });
}

// The channel forms take a channel number instead of a filter id and call their own instance
// methods rather than GetFilterValue.
int KYMLOR_CALL Kymlor_GetChannelGain(int handle, int channel, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetChannelGain(channel, success); });
}

int KYMLOR_CALL Kymlor_GetChannelOffset(int handle, int channel, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetChannelOffset(channel, success); });
}

int KYMLOR_CALL Kymlor_SetChannelGain(int handle, int channel, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetChannelGain(channel, value); });
}

int KYMLOR_CALL Kymlor_SetChannelOffset(int handle, int channel, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetChannelOffset(channel, value); });
}

// Expands to an exported Kymlor_Get<name>(handle, success). For example,
// KYMLOR_NAMED_GETTER(Gamma) gives Kymlor_GetGamma, which calls GetFilterValue(FilterId::Gamma,
// success), so name must be a member of FilterId.
#define KYMLOR_NAMED_GETTER(name)                                                                        \
    int KYMLOR_CALL Kymlor_Get##name(int handle, int* success)                                           \
    {                                                                                                    \
        return api::callFrame(handle, api::kFail,                                                        \
                              [&](CKymlor& k) { return k.GetFilterValue(FilterId::name, success); });    \
    }

// Expands the same way to Kymlor_Set<name>(handle, value), forwarding value to SetFilterValue with
// FilterId::name.
#define KYMLOR_NAMED_SETTER(name)                                                                        \
    int KYMLOR_CALL Kymlor_Set##name(int handle, int value)                                              \
    {                                                                                                    \
        return api::callFrame(handle, api::kFail,                                                        \
                              [&](CKymlor& k) { return k.SetFilterValue(FilterId::name, value); });      \
    }

// Emits both functions for one name back to back. No separator is needed because each macro
// expands to a complete function definition.
#define KYMLOR_NAMED_PAIR(name) KYMLOR_NAMED_GETTER(name) KYMLOR_NAMED_SETTER(name)

// Each line here adds an exported getter and setter: thirty pairs in all. Temperature alone uses
// KYMLOR_NAMED_GETTER, so no Kymlor_SetTemperature is generated. Adding a value takes a FilterId
// member and a line here.
KYMLOR_NAMED_PAIR(Brightness)
KYMLOR_NAMED_PAIR(Contrast)
KYMLOR_NAMED_PAIR(Hue)
KYMLOR_NAMED_PAIR(Saturation)
KYMLOR_NAMED_PAIR(Sharpness)
KYMLOR_NAMED_PAIR(BayerGainRGB)
KYMLOR_NAMED_PAIR(BayerGainRed)
KYMLOR_NAMED_PAIR(BayerGainGreen)
KYMLOR_NAMED_PAIR(BayerGainBlue)
KYMLOR_NAMED_PAIR(BayerGainAuto)
KYMLOR_NAMED_PAIR(Gamma)
KYMLOR_NAMED_PAIR(BayerMode)
KYMLOR_NAMED_PAIR(GlobalGain)
KYMLOR_NAMED_PAIR(ColorGainRed)
KYMLOR_NAMED_PAIR(ColorGainGreen1)
KYMLOR_NAMED_PAIR(ColorGainGreen2)
KYMLOR_NAMED_PAIR(ColorGainBlue)
KYMLOR_NAMED_PAIR(ExposureTime)
KYMLOR_NAMED_PAIR(GrayMode)
KYMLOR_NAMED_PAIR(GrayGainR)
KYMLOR_NAMED_PAIR(GrayGainG1)
KYMLOR_NAMED_PAIR(GrayGainG2)
KYMLOR_NAMED_PAIR(GrayGainB)
KYMLOR_NAMED_PAIR(GrayOffsetR)
KYMLOR_NAMED_PAIR(GrayOffsetG1)
KYMLOR_NAMED_PAIR(GrayOffsetG2)
KYMLOR_NAMED_PAIR(GrayOffsetB)
KYMLOR_NAMED_PAIR(Peltier)
KYMLOR_NAMED_GETTER(Temperature)
KYMLOR_NAMED_PAIR(DotFilter)
KYMLOR_NAMED_PAIR(MaskFilter)
