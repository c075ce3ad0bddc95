// Exposure, temperature, mirroring, colour mode and the other settings, and
// the three bodies that several names share.
#include "api/call_frame.h"

// Exposure is set in two units: seconds as a double here, whole microseconds in
// Kymlor_SetRealExposureTime.
int KYMLOR_CALL Kymlor_SetExposureTimeEx(int handle, double seconds)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetExposureTimeEx(seconds); });
}

// Returns double, so callFrame gets api::kFailDouble as its second argument in place of the int
// api::kFail.
double KYMLOR_CALL Kymlor_GetExposureTimeEx(int handle, int* success)
{
    return api::callFrame(handle, api::kFailDouble, [&](CKymlor& k) { return k.GetExposureTimeEx(success); });
}

int KYMLOR_CALL Kymlor_SetRealExposureTime(int handle, int microseconds)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetRealExposureTime(microseconds); });
}

int KYMLOR_CALL Kymlor_GetRealExposureTime(int handle, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetRealExposureTime(success); });
}

// Like the exposure getter, the double form of the temperature passes api::kFailDouble.
double KYMLOR_CALL Kymlor_GetTemperatureEx(int handle, int* success)
{
    return api::callFrame(handle, api::kFailDouble, [&](CKymlor& k) { return k.GetTemperatureEx(success); });
}

// The on flag is forwarded as an int; it is not reduced to 0 or 1.
int KYMLOR_CALL Kymlor_SetMirrorH(int handle, int on)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetMirrorH(on); });
}

int KYMLOR_CALL Kymlor_SetMirrorV(int handle, int on)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetMirrorV(on); });
}

int KYMLOR_CALL Kymlor_GetMirrorH(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.GetMirrorH(); });
}

int KYMLOR_CALL Kymlor_GetMirrorV(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.GetMirrorV(); });
}

int KYMLOR_CALL Kymlor_SetColorMode(int handle, int bits)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetColorMode(bits); });
}

// The colour-mode and sub-sample getters pass api::kFailMinusOne instead of api::kFail to
// callFrame.
int KYMLOR_CALL Kymlor_GetColorMode(int handle)
{
    return api::callFrame(handle, api::kFailMinusOne, [](CKymlor& k) { return k.GetColorMode(); });
}

int KYMLOR_CALL Kymlor_SetSubSample(int handle, int mode)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetSubSample(mode); });
}

int KYMLOR_CALL Kymlor_GetSubSample(int handle)
{
    return api::callFrame(handle, api::kFailMinusOne, [](CKymlor& k) { return k.GetSubSample(); });
}

int KYMLOR_CALL Kymlor_SetConfigFilter(int handle, int on)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetConfigFilter(on); });
}

int KYMLOR_CALL Kymlor_GetConfigFilter(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.GetConfigFilter(); });
}

int KYMLOR_CALL Kymlor_SetAutoIris(int handle, int mode)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetAutoIris(mode); });
}

// The auto-iris getter takes a success pointer, whereas the mirror getters take only the handle.
int KYMLOR_CALL Kymlor_GetAutoIris(int handle, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetAutoIris(success); });
}

// value & 0xFF keeps the low byte, so 0x1FF becomes 0xFF and 256 becomes 0.
int KYMLOR_CALL Kymlor_SetIOPort(int handle, int value)
{
    // The port is 8 bits wide.
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.SetIOPort(static_cast<uint8_t>(value & 0xFF)); });
}

// Takes the byte as a pointer and forwards it unchecked to GetIOPort, while the setter takes an
// int.
int KYMLOR_CALL Kymlor_GetIOPort(int handle, unsigned char* value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetIOPort(value); });
}

// There is no dedicated GetSamplingRate body: that name is bound below to kymlor_zeroQuery.
int KYMLOR_CALL Kymlor_SetSamplingRate(int handle, int rate)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetSamplingRate(rate); });
}

// Only the setter has its own body; Kymlor_GetInternalCorrection is one of the not-supported names
// bound below.
int KYMLOR_CALL Kymlor_SetInternalCorrection(int handle, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetInternalCorrection(value); });
}

// Shared bodies: one entry point exported under several names. Arguments
// after the handle are ignored.
extern "C" {

// Hidden in the shared object, so only the names bound to it are exported. It forwards value
// unchanged to ZeroQuery.
__attribute__((visibility("hidden"))) int KYMLOR_CALL kymlor_zeroQuery(int handle, int* value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ZeroQuery(value); });
}

// Declared with an ellipsis so that one body matches the declarations of Kymlor_SendText and
// Kymlor_ReceiveText below.
__attribute__((visibility("hidden"))) int KYMLOR_CALL kymlor_textNotSupported(int handle, ...)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.TextNotSupported(); });
}

// Backs the five remaining unsupported names; only the handle reaches the instance.
__attribute__((visibility("hidden"))) int KYMLOR_CALL kymlor_notSupported(int handle, ...)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.NotSupported(); });
}

} // extern "C"

#if defined(__GNUC__) && (defined(__ELF__) || defined(_WIN32))

// The alias attribute makes each declared name a second symbol for the named body's code, so no
// forwarding call is made. #body turns the identifier into the string that alias expects.
#define KYMLOR_SHARED_BODY(body) __attribute__((alias(#body), copy(body)))

// Both names bound to kymlor_zeroQuery keep its int* value parameter, so the signatures match.
int KYMLOR_CALL Kymlor_GetSamplingRate(int handle, int* value) KYMLOR_SHARED_BODY(kymlor_zeroQuery);
int KYMLOR_CALL Kymlor_GetVideoFormat(int handle, int* value) KYMLOR_SHARED_BODY(kymlor_zeroQuery);
int KYMLOR_CALL Kymlor_SendText(int handle, ...) KYMLOR_SHARED_BODY(kymlor_textNotSupported);
int KYMLOR_CALL Kymlor_ReceiveText(int handle, ...) KYMLOR_SHARED_BODY(kymlor_textNotSupported);
// These five share kymlor_notSupported. Adding a name means a line here and a matching forwarder
// in the branch below.
int KYMLOR_CALL Kymlor_Fps(int handle, ...) KYMLOR_SHARED_BODY(kymlor_notSupported);
int KYMLOR_CALL Kymlor_GetHalfClock(int handle, ...) KYMLOR_SHARED_BODY(kymlor_notSupported);
int KYMLOR_CALL Kymlor_GetInternalCorrection(int handle, ...) KYMLOR_SHARED_BODY(kymlor_notSupported);
int KYMLOR_CALL Kymlor_SetCrossbar(int handle, ...) KYMLOR_SHARED_BODY(kymlor_notSupported);
int KYMLOR_CALL Kymlor_SetHalfClock(int handle, ...) KYMLOR_SHARED_BODY(kymlor_notSupported);

#undef KYMLOR_SHARED_BODY

#else

// Without symbol aliases each name forwards to its shared body.
int KYMLOR_CALL Kymlor_GetSamplingRate(int handle, int* value) { return kymlor_zeroQuery(handle, value); }
int KYMLOR_CALL Kymlor_GetVideoFormat(int handle, int* value) { return kymlor_zeroQuery(handle, value); }
// Without aliases, the variadic forwarders pass only handle on, which is all the text and
// not-supported bodies read.
int KYMLOR_CALL Kymlor_SendText(int handle, ...) { return kymlor_textNotSupported(handle); }
int KYMLOR_CALL Kymlor_ReceiveText(int handle, ...) { return kymlor_textNotSupported(handle); }
int KYMLOR_CALL Kymlor_Fps(int handle, ...) { return kymlor_notSupported(handle); }
int KYMLOR_CALL Kymlor_GetHalfClock(int handle, ...) { return kymlor_notSupported(handle); }
int KYMLOR_CALL Kymlor_GetInternalCorrection(int handle, ...) { return kymlor_notSupported(handle); }
int KYMLOR_CALL Kymlor_SetCrossbar(int handle, ...) { return kymlor_notSupported(handle); }
int KYMLOR_CALL Kymlor_SetHalfClock(int handle, ...) { return kymlor_notSupported(handle); }

#endif
