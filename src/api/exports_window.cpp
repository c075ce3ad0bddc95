// Preview window and capture geometry exports.
#include "api/call_frame.h"

// The parent window and x, y, width and height go to the instance unchecked; a zero or negative
// size is for SetPreviewWindow to judge.
int KYMLOR_CALL Kymlor_SetPreviewWindow(int handle, HWND parent, int x, int y, int width, int height)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.SetPreviewWindow(parent, x, y, width, height); });
}

int KYMLOR_CALL Kymlor_SetCaptureWindow(int handle, int width, int height)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetCaptureWindow(width, height); });
}

int KYMLOR_CALL Kymlor_SetCaptureWindowEx(int handle, int TH, int EHS, int EH, int TV, int EVS, int EV)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.SetCaptureWindowEx(TH, EHS, EH, TV, EVS, EV); });
}

// The six values are read back in the order they are set: TH, EHS, EH, TV, EVS, EV. The six output
// pointers are forwarded unchecked.
int KYMLOR_CALL Kymlor_GetCaptureWindowEx(int handle, int* TH, int* EHS, int* EH, int* TV, int* EVS, int* EV)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.GetCaptureWindowEx(TH, EHS, EH, TV, EVS, EV); });
}

// Returns the instance's width itself, with api::kFail as callFrame's second argument.
int KYMLOR_CALL Kymlor_Width(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.Width(); });
}

int KYMLOR_CALL Kymlor_Height(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.Height(); });
}
