// Capture and delivery exports.
#include "api/call_frame.h"

int KYMLOR_CALL Kymlor_Preview(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.Preview(); });
}

// Forwards the window, the caller's buffer, its size and the row order unchanged to the instance;
// the export checks none of them itself.
int KYMLOR_CALL Kymlor_CallBackPreview(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.CallBackPreview(frameWindow, buffer, size, rowOrder); });
}

int KYMLOR_CALL Kymlor_StartPreview(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.StartPreview(); });
}

int KYMLOR_CALL Kymlor_StopPreview(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.StopPreview(); });
}

int KYMLOR_CALL Kymlor_Capture(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.Capture(); });
}

int KYMLOR_CALL Kymlor_SnapShot(int handle, unsigned char* buffer, int size, int rowOrder)
{
    // Does no copying itself: the buffer, its size and the row order go to the instance's
    // SnapShot, in the same shape as Kymlor_GetImage.
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SnapShot(buffer, size, rowOrder); });
}

int KYMLOR_CALL Kymlor_GetImage(int handle, unsigned char* buffer, int size, int rowOrder)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetImage(buffer, size, rowOrder); });
}

// Takes the same five arguments as Kymlor_CallBackPreview and likewise forwards them untouched to
// the instance's Trigger.
int KYMLOR_CALL Kymlor_Trigger(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.Trigger(frameWindow, buffer, size, rowOrder); });
}

// Narrow-string form. Kymlor_RecordW is the same call with a wide path, and both hand the duration
// in milliseconds and the window flag straight through.
int KYMLOR_CALL Kymlor_Record(int handle, const char* file, int durationMs, int showWindow)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.Record(file, durationMs, showWindow); });
}

int KYMLOR_CALL Kymlor_RecordW(int handle, const wchar_t* file, int durationMs, int showWindow)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.RecordW(file, durationMs, showWindow); });
}

int KYMLOR_CALL Kymlor_SaveImage(int handle, const char* file, int format)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SaveImage(file, format); });
}

int KYMLOR_CALL Kymlor_SaveImageW(int handle, const wchar_t* file, int format)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SaveImageW(file, format); });
}

int KYMLOR_CALL Kymlor_SetWaitTime(int handle, int ms)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetWaitTime(ms); });
}

int KYMLOR_CALL Kymlor_GetWaitTime(int handle)
{
    // Unlike the other capture exports, this one gives callFrame api::kFailMinusOne rather than
    // api::kFail as its second argument. The value it returns is the instance's wait time, not a
    // status.
    return api::callFrame(handle, api::kFailMinusOne, [](CKymlor& k) { return k.GetWaitTime(); });
}
