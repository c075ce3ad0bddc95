// Device enumeration, selection and identity exports.
#include "api/call_frame.h"

// The table parameter decays to a pointer to rows of 256 chars, so no row count is passed; the
// instance's EnumDevice decides how many rows it fills.
int KYMLOR_CALL Kymlor_EnumDevice(int handle, char table[][256])
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.EnumDevice(table); });
}

// The language ignores the 10 in table[10][256]; only a pointer to rows 256 wide reaches
// EnumDeviceW, as in the narrow form.
int KYMLOR_CALL Kymlor_EnumDeviceW(int handle, wchar_t table[10][256])
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.EnumDeviceW(table); });
}

// The index and the caller's buffer with its length go to the instance as given; this export
// checks neither.
int KYMLOR_CALL Kymlor_GetDeviceName(int handle, int index, char* buffer, int length)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetDeviceName(index, buffer, length); });
}

int KYMLOR_CALL Kymlor_GetDeviceNameW(int handle, int index, wchar_t* buffer, int length)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetDeviceNameW(index, buffer, length); });
}

int KYMLOR_CALL Kymlor_SetDeviceNumber(int handle, int index)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.SetDeviceNumber(index); });
}

int KYMLOR_CALL Kymlor_Close(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.Close(); });
}

int KYMLOR_CALL Kymlor_GetCameraInfo(int handle, KymlorCameraInfo* info)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.GetCameraInfo(info); });
}

int KYMLOR_CALL Kymlor_ReadSerialNumberA(int handle, char* buffer, int length)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ReadSerialNumberA(buffer, length); });
}

int KYMLOR_CALL Kymlor_ReadSerialNumberW(int handle, wchar_t* buffer, int length)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ReadSerialNumberW(buffer, length); });
}

// The success pointer is passed on as given, so a null pointer reaches ReadSromID unchanged.
int KYMLOR_CALL Kymlor_ReadSromID(int handle, int address, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ReadSromID(address, success); });
}

int KYMLOR_CALL Kymlor_WriteSromID(int handle, int address, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.WriteSromID(address, value); });
}
