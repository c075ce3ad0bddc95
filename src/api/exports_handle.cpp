// Handle and library exports.
#include "api/call_frame.h"

// Any exception from creating the handle is caught and turned into 0, the same value createHandle
// returns when the instance cannot be built.
int KYMLOR_CALL Kymlor_Initialize(HWND notifyWindow)
{
    try {
        return api::createHandle(api::sdkChain(), notifyWindow);
    } catch (...) {
        return 0;
    }
}

int KYMLOR_CALL Kymlor_Release(int handle)
{
    try {
        return api::releaseHandle(api::sdkChain(), handle);
    } catch (...) {
        return 0;
    }
}

int KYMLOR_CALL Kymlor_GetLastError(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.PopError(); });
}

// Needs no handle: the version constant is returned directly, without going through the registry.
int KYMLOR_CALL Kymlor_GetDllVersion(void)
{
    return KYMLOR_DLL_VERSION;
}

int KYMLOR_CALL Kymlor_GetStatus(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.GetStatus(); });
}
