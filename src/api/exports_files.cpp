// Settings dialogs, mask files and config files.
#include "api/call_frame.h"

// The three dialog exports share one shape: each passes the parent window unchanged to the
// instance's matching dialog method.
int KYMLOR_CALL Kymlor_SetCameraDlg(int handle, HWND parent)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetCameraDlg(parent); });
}

int KYMLOR_CALL Kymlor_SetAnalogDlg(int handle, HWND parent)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetAnalogDlg(parent); });
}

int KYMLOR_CALL Kymlor_SetImageDlg(int handle, HWND parent)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetImageDlg(parent); });
}

// Each file export comes in narrow and wide forms that differ only in the path's character type.
// The path pointer is forwarded without a null check.
int KYMLOR_CALL Kymlor_LoadConfigFileA(int handle, const char* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.LoadConfigFileA(file); });
}

int KYMLOR_CALL Kymlor_LoadConfigFileW(int handle, const wchar_t* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.LoadConfigFileW(file); });
}

// Mask files have both load and save exports, while config files have only load exports here.
int KYMLOR_CALL Kymlor_LoadMaskFile(int handle, const char* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.LoadMaskFile(file); });
}

int KYMLOR_CALL Kymlor_LoadMaskFileW(int handle, const wchar_t* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.LoadMaskFileW(file); });
}

int KYMLOR_CALL Kymlor_SaveMaskFile(int handle, const char* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SaveMaskFile(file); });
}

int KYMLOR_CALL Kymlor_SaveMaskFileW(int handle, const wchar_t* file)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SaveMaskFileW(file); });
}

// The which selector is passed through as given; what each value picks is left to UpdateMaskData.
int KYMLOR_CALL Kymlor_UpdateMaskData(int handle, int which)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.UpdateMaskData(which); });
}
